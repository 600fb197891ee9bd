// CARTES.DAT and MEM.DAT: what start-up reads, what program card writes, and that neither a crash
// nor a second station sharing the directory ever leaves a part of a file or of a line.
#include "files/site_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "base/cp850.h"
#include "base/numbers.h"
#include "files/programming_log.h"
#include "files/site_lock.h"
#include "files/site_settings.h"
#include "tests/harness/fake_platform.h"
#include "tests/harness/scratch_files.h"

namespace station {
namespace {

using testing::raised_code;
using testing::raised_code_unprivileged;
using testing::read_file;
using testing::ScratchDirectory;
using testing::write_file;

// The line that stores access code character `c`.
std::string code_line(int c) {
    return std::to_string(settings::access_code_offset - c);
}

std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    if (start != bytes.size()) lines.push_back(bytes.substr(start) + "<no line end>");
    return lines;
}

// Columns 29 on of a log line for `number` and `duration`.
std::string log_line_end(const std::string& number, const std::string& duration) {
    return std::string(" N°:"_cp) + number + std::string("    Unité:"_cp) + duration + "s";
}

// The duration the killed stations below record with `number`: its length, so that the site
// file's two lines differ in length from one number to the next.
std::string duration_for(const std::string& number) {
    return std::to_string(number.size());
}

// The installation's lock as a tool takes it: the tests hold no keyboard.
SiteLock lock_of(Platform& platform) {
    return wait_for_site_lock(platform.current_directory(), [](const std::string&) {});
}

// Records a validation as the one station of the installation, whose form shows `form_number`,
// or what the site file holds when there is none.
ValidationNumbers record_as_only_station(Platform& platform, const std::string& duration,
                                         const std::optional<std::string>& form_number = {}) {
    SiteFileState state;
    try {
        state.number_seen = read_site_file(platform).next_card_number();
    } catch (const StationError&) {
        // record_validation meets the same failure and raises it.
    }
    return record_validation(lock_of(platform), platform, state,
                             form_number.value_or(state.number_seen), duration);
}

class SiteFiles : public ::testing::Test {
  protected:
    SiteFiles() : platform(dir.path(), {2026, 3, 7, 9, 5, 4}) {
        platform.enter_installation_directory();
    }
    std::filesystem::path site_path() const { return dir / "CARTES.DAT"; }
    std::filesystem::path log_path() const { return dir / "MEM.DAT"; }

    ScratchDirectory dir;
    testing::FakePlatform platform;
};

TEST_F(SiteFiles, ItemsSkipLeadingBlanksAndTheCodeDecodes) {
    write_file(site_path(), "  042\r\n030 \r\n" + code_line('1') + "\r\n  " + code_line('2') +
                                "\r\n" + code_line('A') + "\r\n" + code_line(' ') + "\r\n");
    const SiteFile site = read_site_file(platform);
    EXPECT_EQ(site.next_card_number(), "042");
    EXPECT_EQ(site.unit_duration(), "030 ");
    EXPECT_EQ(site.lines[0], "  042");
    EXPECT_EQ(decode_access_code(site), "12A ");
}

TEST_F(SiteFiles, EncodedCodesDecodeToThemselves) {
    for (std::string_view code : {"0000", "12AB", "F   ", "    ", "9E0C"}) {
        SiteFile site{{"001", "030"}};
        const auto lines = encode_access_code(code);
        std::copy(lines.begin(), lines.end(), site.lines.begin() + 2);
        EXPECT_EQ(decode_access_code(site), code);
    }
}

TEST(AccessCode, ItemValuesAreRoundedAndCheckedLikeCharacterCodes) {
    const int offset = settings::access_code_offset;
    struct Case {
        std::string item;
        int character;  // the decoded code, or -error code
    };
    const std::vector<Case> cases = {
        {std::to_string(offset - 49), 49},
        {"  " + std::to_string(offset - 49) + "  ", 49},
        {std::to_string(offset - 50) + ".5", 50},  // 49.5 goes to the even 50
        {std::to_string(offset - 49) + ".5", 48},  // 48.5 goes to the even 48
        {std::to_string(offset - 49) + ".4", 49},
        {"not a number", offset},  // reads as 0
        {"", offset},
        {std::to_string(offset + 1), -error::illegal_function_call},
        {std::to_string(offset - 256), -error::illegal_function_call},
        {std::to_string(offset + 40000), -error::overflow},
        {"1E400", -error::overflow},
    };
    for (const Case& c : cases) {
        SiteFile site{{"001", "030", c.item, code_line('0'), code_line('0'), code_line('0')}};
        int got = 0;
        const int code =
            raised_code([&] { got = static_cast<unsigned char>(decode_access_code(site)[0]); });
        EXPECT_EQ(code ? -code : got, c.character) << '"' << c.item << '"';
    }
}

TEST_F(SiteFiles, AValidationChangesLines1And2AndKeepsLines3To6ByteForByte) {
    // Odd but valid code lines, lone LF line ends, and a seventh line that is not part of the file.
    write_file(site_path(), "998\n030\n  188 \n1.88E2\nabc\n\nextra\n");
    struct Case {
        std::string form, duration, next;
    };
    for (const Case& c : {Case{"998", "255", "999"}, Case{"999", "030", "001"},
                          Case{"1000", "300", "001"}, Case{"  7", "", "008"}}) {
        record_as_only_station(platform, c.duration, c.form);
        EXPECT_EQ(read_file(site_path()),
                  c.next + "\r\n" + c.duration + "\r\n  188 \r\n1.88E2\r\nabc\r\n\r\n");
        EXPECT_EQ(split_lines(read_file(log_path())).back().substr(28),
                  log_line_end(c.next, c.duration));
    }
}

// Stations sharing an installation number their cards from the one site file. Line 1 moved by
// another station since this one last saw it gives the card the site's number, unless the
// operator put a number of their own in the form; that one never takes the counter back.
TEST(SharedNumbering, TheSiteFileHasTheSayOnlyWhenAnotherStationMovedIt) {
    struct Case {
        std::string site, seen, form;
        ValidationNumbers expected;  // the card's, the log's, line 1's
    } const cases[] = {
        // One station: the site file holds what it wrote, and the form has the say.
        {"042", "042", "042", {"042", "043", "043"}},
        {"042", "042", "010", {"010", "011", "011"}},
        {"999", "999", "999", {"999", "001", "001"}},
        {"7", "7", "7", {"7", "008", "008"}},
        // Another station moved line 1 and the form shows this station's own number.
        {"045", "042", "042", {"045", "046", "046"}},
        {"999", "990", "990", {"999", "001", "001"}},
        // Typed: the card's number; the counter goes on from it, or stays where it was.
        {"045", "042", "500", {"500", "501", "501"}},
        {"045", "042", "045", {"045", "046", "046"}},
        {"045", "042", "010", {"010", "011", "045"}},
        {"045", "042", "999", {"999", "001", "045"}},
    };
    for (const Case& c : cases) {
        const ValidationNumbers got = numbers_of_validation(c.site, c.seen, c.form);
        EXPECT_EQ(std::tie(got.card_number, got.logged, got.next_number),
                  std::tie(c.expected.card_number, c.expected.logged, c.expected.next_number))
            << "site " << c.site << ", seen " << c.seen << ", form " << c.form;
    }
}

TEST_F(SiteFiles, MissingShortAndRefusedFilesGiveTheirCodes) {
    EXPECT_EQ(raised_code([&] { read_site_file(platform); }), error::file_not_found);
    EXPECT_EQ(raised_code([&] { record_as_only_station(platform, "030"); }), error::file_not_found);
    EXPECT_FALSE(std::filesystem::exists(site_path()));  // the station never makes one

    const std::string short_file = "001\r\n030\r\n188\r\n187\r\n186\r\n";
    write_file(site_path(), short_file);
    EXPECT_EQ(raised_code([&] { read_site_file(platform); }), error::input_past_end);
    EXPECT_EQ(raised_code([&] { record_as_only_station(platform, "030"); }), error::input_past_end);
    EXPECT_EQ(read_file(site_path()), short_file);

    const std::string whole_file = short_file + "185\r\n";
    write_file(site_path(), whole_file);
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0555));
    std::filesystem::permissions(site_path(), std::filesystem::perms::owner_write);
    EXPECT_EQ(raised_code_unprivileged([&] { read_site_file(platform); }),
              error::path_access_error);
    std::filesystem::permissions(site_path(), std::filesystem::perms(0666));
    // Readable and writable, but its directory is not: the new file cannot be made beside it.
    EXPECT_EQ(raised_code_unprivileged([&] { record_as_only_station(platform, "030"); }),
              error::path_access_error);
    EXPECT_EQ(read_file(site_path()), whole_file);
    // No number was taken, so the log has no line for one.
    EXPECT_FALSE(std::filesystem::exists(log_path()));
}

// A site file is rewritten by a new file renamed over it: one reached through a link is refused
// before anything is read or written. A line far longer than any real one is a damaged file,
// refused without being taken whole.
TEST_F(SiteFiles, ALinkOrAnOverlongLineIsNoSiteFile) {
    const std::string good = "001\r\n030\r\n188\r\n187\r\n186\r\n185\r\n";
    write_file(dir / "ELSEWHERE", good);
    std::filesystem::create_symlink(dir / "ELSEWHERE", site_path());
    EXPECT_EQ(raised_code([&] { read_site_file(platform); }), error::bad_file_name);
    EXPECT_EQ(raised_code([&] { record_as_only_station(platform, "030"); }), error::bad_file_name);
    EXPECT_TRUE(std::filesystem::is_symlink(site_path()));
    EXPECT_EQ(read_file(dir / "ELSEWHERE"), good);
    std::filesystem::remove(site_path());

    const std::string longest(longest_site_file_line, '1');
    struct Case {
        std::string line3;
        int code;
    };
    for (const Case& c : {Case{longest, 0}, Case{longest + "1", error::line_buffer_overflow},
                          Case{std::string(1 << 20, ' ') + "188", error::line_buffer_overflow}}) {
        const std::string bytes = "001\r\n030\r\n" + c.line3 + "\r\n187\r\n186\r\n185\r\n";
        write_file(site_path(), bytes);
        EXPECT_EQ(raised_code([&] { read_site_file(platform); }), c.code) << c.line3.size();
        EXPECT_EQ(raised_code([&] { record_as_only_station(platform, "030"); }), c.code);
        // Validated, the longest line is copied back whole; a longer one leaves the file alone.
        EXPECT_EQ(read_file(site_path()), c.code ? bytes : "002" + bytes.substr(3));
    }
    // One line, for the one validation that could be recorded.
    EXPECT_EQ(split_lines(read_file(log_path())).size(), 1u);
}

TEST_F(SiteFiles, ALogLineHasItsFixedColumns) {
    write_file(site_path(), "043\r\n030\r\n188\r\n187\r\n186\r\n185\r\n");
    record_as_only_station(platform, "030", "042");
    platform.set_now(3600 * 5 + 0.5);
    record_as_only_station(platform, "255", "999");
    const std::vector<std::string> lines = split_lines(read_file(log_path()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "03-07-2026    09:05:04       N°:043    Unité:030s"_cp);
    EXPECT_EQ(lines[1], "03-07-2026    14:05:04       N°:001    Unité:255s"_cp);
    EXPECT_EQ(lines[0].substr(14, 8), "09:05:04");  // columns 15-22
    EXPECT_EQ(lines[0].substr(28, 4), " N\xF8:");   // from column 29, ° as 0xF8
    EXPECT_NE(lines[0].find("Unit\x82:"), std::string::npos);
}

// A wall clock that moves on by a second between any two readings.
class MovingWallClock : public testing::FakePlatform {
  public:
    using FakePlatform::FakePlatform;
    ClockReading wall_clock() override {
        step_wall_clock(1);
        return FakePlatform::wall_clock();
    }
};

TEST(ProgrammingLog, ALineAtMidnightHasTheDateOfItsTime) {
    ScratchDirectory dir;
    MovingWallClock platform(dir.path(), {2026, 12, 31, 23, 59, 58.5});
    platform.enter_installation_directory();
    write_file(dir / "CARTES.DAT", "043\r\n030\r\n188\r\n187\r\n186\r\n185\r\n");
    record_as_only_station(platform, "030");
    EXPECT_EQ(read_file(dir / "MEM.DAT").substr(0, 22), "12-31-2026    23:59:59");
}

// The new site file waits beside the old one until the log has its line: a log that refuses it
// leaves the site file as it was and nothing beside it.
TEST_F(SiteFiles, ALogThatMayNotBeWrittenIsError75AndKeepsTheSiteFile) {
    const std::string site_bytes = "043\r\n030\r\n188\r\n187\r\n186\r\n185\r\n";
    write_file(site_path(), site_bytes);
    write_file(log_path(), "");
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(log_path(), std::filesystem::perms(0444));
    EXPECT_EQ(raised_code_unprivileged([&] { record_as_only_station(platform, "030"); }),
              error::path_access_error);
    EXPECT_EQ(read_file(site_path()), site_bytes);
    EXPECT_EQ(read_file(log_path()), "");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".CARTES.DAT.new-"))
            << entry.path();
        EXPECT_NE(entry.path().filename(), pending_validation_name);
    }
}

// What program card does after each validated form, in a loop, in a child process that the test
// then kills.
[[noreturn]] void program_cards_forever(const std::filesystem::path& dir,
                                        const std::vector<std::string>& numbers) {
    testing::FakePlatform platform(dir);
    platform.enter_installation_directory();
    for (std::size_t i = 0;; ++i) {
        const std::string& number = numbers[i % numbers.size()];
        record_as_only_station(platform, duration_for(number), number);
    }
}

bool is_whole_log_line(const std::string& line, const std::vector<std::string>& numbers) {
    for (const std::string& number : numbers)
        if (line.size() > 28 &&
            line.substr(28) == log_line_end(card_number_after(number), duration_for(number)))
            return true;
    return false;
}

// The number of a log line.
std::string logged_number(const std::string& line) {
    const std::size_t from = line.find(":"_cp, 28) + 1;
    return line.substr(from, line.find(' ', from) - from);
}

TEST_F(SiteFiles, AKilledStationLeavesTheOldFileOrTheNewOneAndWholeLogLines) {
    const std::string code_lines = "188\r\n187\r\n186\r\n185\r\n";
    // Texts of different lengths, so that a part of one file could not pass for another.
    const std::vector<std::string> numbers = {"001", "1234567890123456789", "42"};
    std::set<std::string> whole_files = {"000\r\n3\r\n" + code_lines};
    for (const std::string& number : numbers)
        whole_files.insert(card_number_after(number) + "\r\n" + duration_for(number) + "\r\n" +
                           code_lines);
    write_file(site_path(), *whole_files.begin());

    for (int round = 0; round < 80; ++round) {
        const pid_t child = ::fork();
        if (child == 0) program_cards_forever(dir.path(), numbers);
        std::this_thread::sleep_for(std::chrono::microseconds(round * 173 % 8000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        const std::string found = read_file(site_path());
        ASSERT_TRUE(whole_files.count(found)) << "round " << round << ": " << found;
        const std::string log = read_file(log_path());
        ASSERT_TRUE(log.empty() || log.ends_with("\r\n")) << "round " << round;
        for (const std::string& line : split_lines(log))
            ASSERT_TRUE(is_whole_log_line(line, numbers)) << "round " << round << ": " << line;
        // Once settled, the site file says what the last logged validation left.
        lock_of(platform);
        if (!log.empty()) {
            ASSERT_EQ(read_site_file(platform).next_card_number(),
                      logged_number(split_lines(log).back()))
                << "round " << round;
        }
    }
    // The station goes on working in the same directory afterwards, and the next validation
    // takes away what killed ones left beside the site file, and nothing else.
    write_file(dir / ".CARTES.DAT.new-1-0", "half a file");
    write_file(dir / "CARTES.BAK", code_lines);
    record_as_only_station(platform, "030", "004");
    EXPECT_EQ(read_file(site_path()), "005\r\n030\r\n" + code_lines);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".CARTES.DAT.new-"))
            << entry.path();
    EXPECT_EQ(read_file(dir / "CARTES.BAK"), code_lines);
}

// What the steps of a validation on disk meet in the tests below: nothing, or at step number
// `fault_step` (counted from 1, the lock's tries not counted) a kill, or a failure reported after
// the step was done, as a disk or a file server reports one late.
enum class Fault { none, kill, error };
Fault fault = Fault::none;
int fault_step = 0;
int steps_taken = 0;

int meet_fault(FileStep step, const std::filesystem::path&, int result) {
    if (step == FileStep::lock || ++steps_taken != fault_step || fault == Fault::none)
        return result;
    if (fault == Fault::kill) ::kill(::getpid(), SIGKILL);
    // A quota reports itself when the data goes to disk; anything else may fail as I/O.
    return step == FileStep::sync || step == FileStep::close ? EDQUOT : EIO;
}

// In a child process: the validation with `form` shown and `seen` known, meeting `what` at
// step `at`. Returns how many steps it took.
int validate_in_child(const std::filesystem::path& dir, const std::string& seen,
                      const std::string& form, Fault what, int at) {
    int steps[2];
    if (::pipe(steps) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        testing::FakePlatform own(dir);
        own.enter_installation_directory();
        fault = what;
        fault_step = at;
        check_file_steps(meet_fault);
        SiteFileState state{seen};
        const int code =
            raised_code([&] { record_validation(lock_of(own), own, state, form, "077"); });
        check_file_steps(nullptr);
        [[maybe_unused]] const ssize_t ignored =
            ::write(steps[1], &steps_taken, sizeof steps_taken);
        ::_exit(code);
    }
    ::close(steps[1]);
    int taken = 0;
    if (::read(steps[0], &taken, sizeof taken) != sizeof taken) taken = 0;
    ::close(steps[0]);
    ::waitpid(child, nullptr, 0);
    return taken;
}

// A validation stopped at any of its steps, by a kill or by a failure the disk or the server
// reports late (EIO, EDQUOT after the data was written), leaves files that agree once the next
// holder of the lock has settled them: the validation whole (its line at the end of the log, the
// site file it wrote) or not at all (the log and the site file as before); and the next
// validation gives no number twice. The second case is a number typed behind the one other
// stations left: line 1 stays ahead of the log's last number, which a rule comparing the two
// would take for an unfinished validation.
TEST_F(SiteFiles, AValidationStoppedAtAnyStepLeavesFilesThatAgree) {
    const std::string code_lines = "188\r\n187\r\n186\r\n185\r\n";
    struct Case {
        std::string site, seen, form;  // line 1, what the station saw there, the form's number
        std::string logged, next;      // the validation's line's number, and line 1 after it
    };
    for (const Case& c :
         {Case{"042", "042", "042", "043", "043"}, Case{"045", "042", "010", "011", "045"}}) {
        const std::string old_site = c.site + "\r\n030\r\n" + code_lines;
        const std::string old_log =
            "12-22-2026    10:29:00       N°:"_cp + c.site + "    Unité:030s\r\n"_cp;
        const std::string validated_site = c.next + "\r\n077\r\n" + code_lines;
        int steps = 0;
        for (const Fault what : {Fault::none, Fault::kill, Fault::error}) {
            for (int at = 1; at <= std::max(steps, 1); ++at) {
                SCOPED_TRACE("form " + c.form + ", fault " + std::to_string(int(what)) +
                             " at step " + std::to_string(at) + " of " + std::to_string(steps));
                ScratchDirectory own;
                write_file(own / "CARTES.DAT", old_site);
                write_file(own / "MEM.DAT", old_log);
                const int taken = validate_in_child(own.path(), c.seen, c.form, what, at);
                if (what == Fault::none) steps = taken;

                testing::FakePlatform next(own.path());
                next.enter_installation_directory();
                lock_of(next);  // settles
                const std::vector<std::string> log = split_lines(read_file(own / "MEM.DAT"));
                const bool logged = log.back().substr(28) == log_line_end(c.logged, "077");
                if (logged) {
                    EXPECT_EQ(log.size(), 2u);
                    EXPECT_EQ(read_file(own / "CARTES.DAT"), validated_site);
                } else {
                    EXPECT_EQ(read_file(own / "MEM.DAT"), old_log);
                    EXPECT_EQ(read_file(own / "CARTES.DAT"), old_site);
                }
                EXPECT_TRUE(what != Fault::none || logged);
                for (const auto& entry : std::filesystem::directory_iterator(own.path()))
                    EXPECT_TRUE(entry.path().filename().string().find(".new-") ==
                                    std::string::npos &&
                                entry.path().filename() != pending_validation_name)
                        << entry.path();

                record_as_only_station(next, "030");
                std::set<std::string> numbers;
                for (const std::string& line : split_lines(read_file(own / "MEM.DAT")))
                    EXPECT_TRUE(numbers.insert(logged_number(line)).second) << line;
                EXPECT_EQ(read_site_file(next).next_card_number(),
                          logged_number(split_lines(read_file(own / "MEM.DAT")).back()));
            }
        }
        EXPECT_GE(steps, 12) << "every write, flush, close and rename counted";
    }
}

TEST_F(SiteFiles, TwoStationsRecordingAtOnceLoseAndMixNoLine) {
    constexpr int lines_each = 300;
    const std::string code_lines = "188\r\n187\r\n186\r\n185\r\n";
    write_file(site_path(), "001\r\n030\r\n" + code_lines);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int station = 1; station <= 2; ++station) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            char start;
            if (::read(go[0], &start, 1) != 0) ::_exit(2);  // both start when the pipe closes
            testing::FakePlatform own(dir.path());
            own.enter_installation_directory();
            const int code = raised_code([&] {
                for (int i = 0; i < lines_each; ++i) record_as_only_station(own, "030");
            });
            ::_exit(code);
        }
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::set<std::string> seen;
    std::string number;
    for (const std::string& line : split_lines(read_file(log_path()))) {
        number = logged_number(line);
        EXPECT_EQ(line.substr(28), log_line_end(number, "030"));
        EXPECT_TRUE(seen.insert(number).second) << "twice: " << number;
    }
    EXPECT_EQ(seen.size(), 2u * lines_each);
    // The station that logged last also replaced the site file last.
    EXPECT_EQ(read_file(site_path()), number + "\r\n030\r\n" + code_lines);
}

}  // namespace
}  // namespace station
