// Faults of the station's surroundings, end to end: the station killed while it programs cards,
// ended by a signal at any screen, its reader vanishing or flooding the line, a second station on
// the same port or the same installation directory. In each, nothing is lost (the data files stay
// whole), nothing hangs, and the operator sees what happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "card/card_image.h"
#include "reader/receive_buffer.h"
#include "tests/e2e/station_e2e.h"
#include "ui/layout.h"

namespace station::e2e {
namespace {

using testing::read_file;
using namespace std::chrono_literals;

// A reader that answers at once and programs a card in a tenth of a second.
constexpr const char* quick_reader =
    "--no-pacing --echo-delay 0 --card-in-delay 0.05 --card-out-delay 0.05";
// The same with its slot worked by the test, for tests that need a card programmed to the end: the
// automatic slot takes the card out on a timer, and the station drops what the reader sent before
// its box that asks for the card back, so a station slower than the timer would wait for a
// removal it has already dropped.
const std::string quick_manual_reader = std::string(quick_reader) + " --manual";

// The CR LF lines of a file's bytes; nullopt unless every byte is in a whole CR LF line.
std::optional<std::vector<std::string>> whole_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) return std::nullopt;
        lines.push_back(bytes.substr(start, end - start));
        if (lines.back().find_first_of("\r\n") != std::string::npos) return std::nullopt;
        start = end + 2;
    }
    return lines;
}

// CARTES.DAT is six whole lines, lines 2 to 6 as `before` had them and line 1 one of `numbers`.
::testing::AssertionResult site_file_is_whole(const std::filesystem::path& home,
                                              const std::vector<std::string>& before,
                                              const std::vector<int>& numbers) {
    const std::string bytes = read_file(home / "CARTES.DAT");
    const auto lines = whole_lines(bytes);
    if (!lines || lines->size() != 6)
        return ::testing::AssertionFailure() << "CARTES.DAT is not six whole lines: " << bytes;
    for (std::size_t i = 1; i < 6; ++i)
        if ((*lines)[i] != before[i])
            return ::testing::AssertionFailure() << "line " << i + 1 << " of CARTES.DAT is "
                                                 << (*lines)[i] << ", was " << before[i];
    for (int number : numbers)
        if ((*lines)[0] == three_digits(number)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "CARTES.DAT holds the number " << (*lines)[0];
}

std::vector<std::string> site_lines(const std::filesystem::path& home) {
    return whole_lines(read_file(home / "CARTES.DAT")).value_or(std::vector<std::string>{});
}

// MEM.DAT's lines, each a whole log line ("12-22-2026    16:57:13       N°:002    Unité:030s" in
// code page 850); a failure names the first line that is not.
::testing::AssertionResult log_is_whole(const std::filesystem::path& home,
                                        std::vector<int>* numbers = nullptr) {
    static const std::regex log_line(
        "\\d\\d-\\d\\d-\\d{4}    \\d\\d:\\d\\d:\\d\\d       N\xF8:(\\d{3})    Unit\x82:\\d{3}s");
    const std::string bytes = read_file(home / "MEM.DAT");
    const auto lines = whole_lines(bytes);
    if (!lines) return ::testing::AssertionFailure() << "MEM.DAT ends in a part of a line";
    if (numbers) numbers->clear();
    for (const std::string& line : *lines) {
        std::smatch match;
        if (!std::regex_match(line, match, log_line))
            return ::testing::AssertionFailure() << "not a log line in MEM.DAT: " << line;
        if (numbers) numbers->push_back(std::stoi(match[1]));
    }
    return ::testing::AssertionSuccess();
}

// The temporary files of a site file rewrite that never reached its rename.
int leftover_temporary_files(const std::filesystem::path& home) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home))
        if (entry.path().filename().string().rfind(".CARTES.DAT.new-", 0) == 0) ++count;
    return count;
}

// Places in the station where a fault strikes.
enum class Place {
    access_prompt,
    main_menu,
    programming_form,
    insert_prompt,
    information_file,
    error_box,
};

struct Faults : StationE2E {
    // What the reader's device is set to before the station takes it: other than what the station
    // sets (1200 baud, two stop bits, reads of at least one byte), so that its settings being
    // given back shows.
    static constexpr const char* line_modes_before = "9600 -cstopb min 0 time 5";

    // The settings of the reader's device as stty shows them; set_line_modes sets them.
    std::string line_modes() {
        return run("stty -a -F " + shell_quote((home() / "COM2").string()));
    }
    void set_line_modes(const std::string& modes) {
        run("stty -F " + shell_quote((home() / "COM2").string()) + " " + modes);
    }

    // From the start of the station to `place`.
    void go_to(Place place) {
        if (place == Place::access_prompt) return;
        if (place == Place::error_box) {
            // The site file's box: the file is away while the station looks for it.
            std::filesystem::rename(home() / "CARTES.DAT", home() / "CARTES.DAT.away");
            ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
            window->type(access_code);
            ASSERT_SCREEN(window->wait_for("│ FICHIER INTROUVABLE ...│"));
            std::filesystem::rename(home() / "CARTES.DAT.away", home() / "CARTES.DAT");
            return;
        }
        ASSERT_NO_FATAL_FAILURE(log_in());
        switch (place) {
            case Place::programming_form:
                window->type("p");
                ASSERT_SCREEN(window->wait_for("2 - CARTE CLIENT"));
                window->type("2");
                break;
            case Place::insert_prompt:
                ASSERT_NO_FATAL_FAILURE(fill_programming_form());
                window->press("Enter");
                break;
            case Place::information_file:
                window->type("i");
                break;
            default:
                break;
        }
    }

    // From the main menu to the programming form's button, a client card with both codes typed.
    void fill_programming_form(TmuxWindow& w) {
        w.type("p");
        ASSERT_ON(w, w.wait_for("2 - CARTE CLIENT"));
        w.type("2");
        ASSERT_ON(w, w.wait_for("│ Ancien  code │"));
        w.type("1234");
        w.press("Enter");
        w.type("1234");
        w.press("Enter Enter Enter");
        ASSERT_ON(w, w.wait_for_row(layout::help_row, " Help: Lance la programmation"));
    }
    void fill_programming_form() { fill_programming_form(*window); }

    // Puts the card of the reader on `port` in when the station in `w` asks for it, and takes it
    // out once it is programmed.
    void insert_card_when_asked(TmuxWindow& w, const std::string& port = first_port) {
        ASSERT_ON(w, w.wait_for("│ Insérer la carte dans le lecteur │"));
        tell_reader("insert", port);
    }
    void remove_card_when_programmed(TmuxWindow& w, const std::string& port = first_port) {
        ASSERT_ON(w, w.wait_for("│  PROGRAMMATION EFFECTUER  │"));
        tell_reader("remove", port);
    }

    // The error box, then after a key the access prompt of the restart.
    // The reader port's lock file, in the lock directory the tests give the programs.
    std::filesystem::path port_lock_file() {
        const char* const locks = std::getenv("CARDSTATION_LOCK_DIR");
        EXPECT_NE(locks, nullptr) << "the tests give the programs a lock directory of their own";
        return std::filesystem::path(locks ? locks : "/nonexistent") /
               ("LCK.." + std::filesystem::canonical(home() / first_port).filename().string());
    }
    void expect_error_box_then_restart(const std::string& box_row) {
        ASSERT_SCREEN(window->wait_for(box_row));
        window->press("Enter");
        ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
    }
};

// The moment of the kill after the validation key: every quarter of a millisecond through the
// first 5, where the files are written, then every 10 ms through the sending of the block and the
// card's programming.
std::chrono::microseconds kill_delay(int round) {
    return round < 20 ? std::chrono::microseconds(250 * round)
                      : std::chrono::milliseconds(10 * (round - 20));
}

TEST_F(Faults, KilledAtAnyMomentOfProgrammingTheFilesStayWhole) {
    set_up_home();
    start_reader(quick_reader);
    constexpr int rounds = 40;
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    int before_files = 0, log_only = 0, both_files = 0, round = 0;
    for (; round < rounds && std::chrono::steady_clock::now() < deadline; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::string> site_before = site_lines(home());
        ASSERT_EQ(site_before.size(), 6u);
        const int number = std::stoi(site_before[0]);
        std::vector<int> log_before;
        ASSERT_TRUE(log_is_whole(home(), &log_before));

        start_station();
        ASSERT_NO_FATAL_FAILURE(log_in());
        ASSERT_NO_FATAL_FAILURE(fill_programming_form());
        const int station = window->pid();
        window->press("Enter");
        std::this_thread::sleep_for(kill_delay(round));
        ::kill(station, SIGKILL);
        ASSERT_SCREEN(window->wait_for_end());

        ASSERT_TRUE(site_file_is_whole(home(), site_before, {number, number + 1}));
        // The site file is replaced only once the log has the line: no number without it.
        const bool advanced_at_kill = site_lines(home())[0] == three_digits(number + 1);
        // Whoever takes the installation's lock next settles a validation left half-way: the
        // site file follows a whole line of the log.
        run(build_path("cardstation-setup") + " --home " + shell_quote(home().string()) +
            " --locked true");
        std::vector<int> log_after;
        ASSERT_TRUE(log_is_whole(home(), &log_after));
        const bool advanced = site_lines(home())[0] == three_digits(number + 1);
        if (log_after.size() == log_before.size()) {
            EXPECT_FALSE(advanced_at_kill);
            EXPECT_FALSE(advanced);
            before_files++;
        } else {
            ASSERT_EQ(log_after.size(), log_before.size() + 1);
            EXPECT_EQ(log_after.back(), number + 1);
            EXPECT_TRUE(advanced);
            (advanced_at_kill ? both_files : log_only)++;
        }
        // A reader left half-way through a block is switched off and on again, as an operator
        // would after the station went down.
        tell_reader("off");
        tell_reader("on");
    }
    std::printf(
        "%d kills: %d before the files were written, %d after the log only, %d after both; %d "
        "temporary files left\n",
        round, before_files, log_only, both_files, leftover_temporary_files(home()));

    // The next start takes the number where the files left it.
    const std::string number = site_lines(home())[0];
    start_station();
    ASSERT_NO_FATAL_FAILURE(log_in());
    window->type("p");
    ASSERT_SCREEN(window->wait_for("2 - CARTE CLIENT"));
    window->type("2");
    EXPECT_SCREEN(window->wait_for("│     " + number + "      │"));
}

// The station run from a shell that notes the terminal's modes before and after it, its process
// id and its exit status, all in files of the installation directory.
std::string noting_wrapper(const std::filesystem::path& home, const std::string& station) {
    const std::string h = shell_quote(home.string());
    const std::string script = "stty -a >" + h + "/tty.before; sh -c " +
                               shell_quote("echo $$ >" + h + "/station.pid; exec " + station) +
                               "; echo $? >" + h + "/station.status; stty -a >" + h + "/tty.after";
    return "sh -c " + shell_quote(script);
}

struct StationScreen {
    const char* name;
    Place place;
    const char* shown;  // a text of the screen
    bool line_open;
};

const StationScreen signalled_screens[] = {
    {"the access prompt", Place::access_prompt, "CODE D'ACCES: ----", false},
    {"the main menu", Place::main_menu, " AIDE: Sélection rubriques.", true},
    {"the programming form", Place::programming_form, "│ Ancien  code │", true},
    {"the insert-card prompt, right after the files", Place::insert_prompt,
     "│ Insérer la carte dans le lecteur │", true},
    {"the information file", Place::information_file, "  Aide: Appuyer sur une touche ....", true},
    {"an error box", Place::error_box, "│ FICHIER INTROUVABLE ...│", false},
};

struct SignalledStation : Faults {
    // Starts the station, goes to `screen` and sends it `signal`: the station ends with status
    // 128 + the signal's number, the terminal and the reader's line are as they were before it,
    // its last screen stays and the files are whole.
    void end_by_signal_at(const StationScreen& screen, int signal) {
        const std::vector<std::string> site_before = site_lines(home());
        const int number = std::stoi(site_before.at(0));
        std::filesystem::remove(home() / "station.pid");
        set_line_modes(line_modes_before);
        const std::string line_before = line_modes();

        window = std::make_unique<TmuxWindow>(noting_wrapper(home(), station_command()));
        ASSERT_NO_FATAL_FAILURE(go_to(screen.place));
        ASSERT_SCREEN(window->wait_for(screen.shown));
        if (screen.line_open) {
            EXPECT_NE(line_modes(), line_before) << "the station has the line";
        }
        const std::string pid = read_file(home() / "station.pid");
        ASSERT_FALSE(pid.empty());
        ::kill(std::stoi(pid), signal);
        ASSERT_SCREEN(window->wait_for_end());

        EXPECT_EQ(read_file(home() / "station.status"), std::to_string(128 + signal) + "\n");
        EXPECT_EQ(read_file(home() / "tty.after"), read_file(home() / "tty.before"));
        EXPECT_EQ(line_modes(), line_before);
        // The last screen stays, one row up for the shell's line below it.
        EXPECT_SCREEN(window->wait_for(screen.shown, 0));
        EXPECT_TRUE(site_file_is_whole(home(), site_before, {number, number + 1}));
        EXPECT_TRUE(log_is_whole(home()));
        EXPECT_EQ(leftover_temporary_files(home()), 0);
    }
};

struct SignalFaults : SignalledStation, ::testing::WithParamInterface<int> {};

TEST_P(SignalFaults, EndingSignalAtAnyScreenRestoresTerminalAndLine) {
    set_up_home();
    start_reader(quick_manual_reader);
    for (const StationScreen& screen : signalled_screens) {
        SCOPED_TRACE(screen.name);
        ASSERT_NO_FATAL_FAILURE(end_by_signal_at(screen, GetParam()));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalFaults, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& signal) {
                             return std::string(sigabbrev_np(signal.param));
                         });

// Every other signal that ends a program, a crash's among them, at the main menu with the line
// open: the shell sees the same status whether the station exits with it or dies of the signal.
TEST_F(SignalledStation, EveryOtherSignalThatEndsTheStationRestoresTerminalAndLine) {
    set_up_home();
    start_reader(quick_manual_reader);
    for (int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGQUIT,
                       SIGSEGV, SIGRTMIN}) {
        SCOPED_TRACE(sigabbrev_np(signal) ? sigabbrev_np(signal) : "a real-time signal");
        ASSERT_NO_FATAL_FAILURE(end_by_signal_at(signalled_screens[1], signal));
    }
}

// Whether process `pid` has ended (gone, or a zombie waiting for whoever reaps it).
bool process_ended(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    return name_end == std::string::npos || stat.compare(name_end + 1, 2, " Z") == 0;
}

// The terminal itself going away (the window closed): the station is hung up on, ends, and gives
// the reader's line back as it found it.
TEST_F(Faults, TheTerminalClosingEndsTheStationAndGivesTheLineBack) {
    set_up_home();
    start_reader(quick_manual_reader);
    set_line_modes(line_modes_before);
    const std::string line_before = line_modes();
    const std::vector<std::string> site_before = site_lines(home());
    start_station();
    ASSERT_NO_FATAL_FAILURE(go_to(Place::insert_prompt));
    ASSERT_SCREEN(window->wait_for("│ Insérer la carte dans le lecteur │"));
    const int station = window->pid();
    window.reset();
    ASSERT_TRUE(poll_until(patience, [&] { return process_ended(station); }))
        << "the station still runs";
    EXPECT_EQ(line_modes(), line_before);
    EXPECT_TRUE(site_file_is_whole(home(), site_before, {2}));
    EXPECT_TRUE(log_is_whole(home()));
}

// A station that waits for the lock of its directory, which another program holds while the
// operator validates a form, still ends on a signal, and when its terminal closes: the terminal
// and the line as they were, the files untouched. (It waits with tries between the platform's
// waits, where the signals are seen, never in a blocking call.)
TEST_F(SignalledStation, AStationWaitingForTheLockOfItsDirectoryStillEnds) {
    set_up_home();
    start_reader(quick_manual_reader);
    for (const bool terminal_closes : {false, true}) {
        SCOPED_TRACE(terminal_closes ? "the terminal closing" : "SIGTERM");
        const std::string site_before = read_file(home() / "CARTES.DAT");
        const std::string log_before = read_file(home() / "MEM.DAT");
        std::filesystem::remove(home() / "station.pid");
        std::filesystem::remove(home() / "station.status");
        set_line_modes(line_modes_before);
        const std::string line_before = line_modes();
        window = std::make_unique<TmuxWindow>(noting_wrapper(home(), station_command()));
        ASSERT_NO_FATAL_FAILURE(log_in());
        ASSERT_NO_FATAL_FAILURE(fill_programming_form());
        const int station = std::stoi(read_file(home() / "station.pid"));

        const int lock = ::open((home() / ".cardstation.lock").c_str(), O_RDWR | O_CREAT, 0666);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);  // an older script's lock
        window->press("Enter");
        EXPECT_SCREEN(window->wait_for_row(
            layout::help_row,
            " Fichiers du site occupés (autre station ou serveur): patienter, ou Echap"));
        if (terminal_closes) {
            window.reset();
        } else {
            ::kill(station, SIGTERM);
        }
        const bool ended = poll_until(patience, [&] { return process_ended(station); });
        ::close(lock);
        ASSERT_TRUE(ended) << "the station still runs";
        if (!terminal_closes) {
            ASSERT_SCREEN(window->wait_for_end());
            EXPECT_EQ(read_file(home() / "station.status"), "143\n");
            EXPECT_EQ(read_file(home() / "tty.after"), read_file(home() / "tty.before"));
        }
        EXPECT_EQ(line_modes(), line_before);
        EXPECT_EQ(read_file(home() / "CARTES.DAT"), site_before);
        EXPECT_EQ(read_file(home() / "MEM.DAT"), log_before);
    }
}

// The keyboard reads in the station's trace so far.
int keyboard_reads(const std::filesystem::path& trace) {
    std::istringstream lines(read_file(trace));
    int reads = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("key ")) ++reads;
    return reads;
}

// Presses `key` in a station started with its trace on, and waits until the station has read it
// from the terminal. Behind the size notice that is enough: the station drops a key in the same
// step that reads it, before it looks at its signals again, so a resize that comes after the read
// cannot let the key through. (Its kernel wait channel is no such state: a look at it is a sample
// of a process that a loaded machine may be running, or not yet have put back to sleep.)
bool press_and_wait_for_its_read(TmuxWindow& w, const std::filesystem::path& trace,
                                 const std::string& key) {
    const int reads = keyboard_reads(trace);
    w.press(key);
    return poll_until(patience, [&] { return keyboard_reads(trace) > reads; });
}

// A paste of a thousand refused keys into a field costs one blip, so an Esc typed right behind
// it leads back to the main menu at once.
TEST_F(Faults, EscActsAtOnceAfterAPasteOfRefusedKeys) {
    set_up_home();
    start_reader(quick_reader);
    start_station();
    ASSERT_NO_FATAL_FAILURE(go_to(Place::programming_form));
    ASSERT_SCREEN(window->wait_for("│ Ancien  code │"));
    window->type(std::string(1000, 'G'));
    window->press("Escape");
    EXPECT_SCREEN(window->wait_for_row(layout::help_row, " AIDE: Sélection rubriques."));
}

// While the window is too small for the screen, only the notice to enlarge it shows and the keys
// typed behind it are not taken: those of a whole validation program nothing.
TEST_F(Faults, KeysTypedBehindTheSizeNoticeAreNotTaken) {
    set_up_home();
    start_reader(quick_reader);
    const std::filesystem::path trace = home() / "trace";
    start_station("", "CARDSTATION_TRACE=" + shell_quote(trace.string()));
    ASSERT_NO_FATAL_FAILURE(log_in());
    const std::string site_before = read_file(home() / "CARTES.DAT");
    const std::string log_before = read_file(home() / "MEM.DAT");
    window->resize(79, 25);
    ASSERT_SCREEN(window->wait_for("Agrandir la fenêtre"));
    for (const char* key : {"p", "2", "Enter", "Enter", "Enter", "Enter", "Enter"})
        ASSERT_TRUE(press_and_wait_for_its_read(*window, trace, key)) << key;
    window->resize(80, 25);
    ASSERT_SCREEN(window->wait_for_row(layout::help_row, " AIDE: Sélection rubriques."));
    EXPECT_EQ(read_file(home() / "CARTES.DAT"), site_before);
    EXPECT_EQ(read_file(home() / "MEM.DAT"), log_before);
    // With the screen in sight, keys are taken again.
    window->type("p");
    EXPECT_SCREEN(window->wait_for("2 - CARTE CLIENT"));
}

// A file-size limit reached while the station writes its files is a full disk to it: the trap's
// box, the files as they were, and the station goes on.
TEST_F(Faults, AFileSizeLimitIsAFullDisk) {
    set_up_home();
    start_reader(quick_reader);
    const std::string site_before = read_file(home() / "CARTES.DAT");
    const std::string log_before = read_file(home() / "MEM.DAT");
    window = std::make_unique<TmuxWindow>("sh -c " +
                                          shell_quote("ulimit -f 0; exec " + station_command()));
    ASSERT_NO_FATAL_FAILURE(log_in());
    ASSERT_NO_FATAL_FAILURE(fill_programming_form());
    window->press("Enter");
    ASSERT_NO_FATAL_FAILURE(expect_error_box_then_restart("│ ERREUR TYPE:  61 │"));
    EXPECT_EQ(read_file(home() / "CARTES.DAT"), site_before);
    EXPECT_EQ(read_file(home() / "MEM.DAT"), log_before);
    EXPECT_EQ(leftover_temporary_files(home()), 0);
}

// A datagram socket that never reads, filled up: a system log that has stopped taking lines.
struct StuckLog {
    explicit StuckLog(const std::filesystem::path& at) : path(at) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        while (bound && ::sendto(sender, "x", 1, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&address), sizeof address) == 1) {
        }
        ::close(sender);
    }
    ~StuckLog() { ::close(socket); }
    // The datagrams that came, the log reading again.
    std::vector<std::string> take() {
        std::vector<std::string> got;
        char buffer[65536];
        for (ssize_t n; (n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
            got.emplace_back(buffer, static_cast<std::size_t>(n));
        return got;
    }
    std::filesystem::path path;
    int socket = -1;
    bool bound = false;
};

// The journal's socket full, as a journal that hangs leaves it (the station, in a mount namespace
// of its own, finds this test's socket at /run/systemd/journal/socket): the station never waits
// for it. Error lines and the operations' lines are lost, the error box comes and keys act; once
// the log reads again, the next line says how many were lost.
TEST_F(Faults, AStuckSystemLogNeverHoldsTheStationUp) {
    if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "a mount namespace of its own needs root and unshare";
    set_up_home();
    start_reader(quick_reader);
    StuckLog journal(home() / "journal.socket");
    ASSERT_TRUE(journal.bound);
    const std::string in_namespace =
        "mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/journal && "
        "touch /run/systemd/journal/socket && mount --bind " +
        shell_quote(journal.path.string()) + " /run/systemd/journal/socket && exec " +
        station_command();
    window = std::make_unique<TmuxWindow>("unshare -m sh -c " + shell_quote(in_namespace));
    ASSERT_NO_FATAL_FAILURE(log_in());
    window->type("l");
    ASSERT_SCREEN(window->wait_for("FABRICANT"));
    window->press("Enter");
    ASSERT_SCREEN(window->wait_for_row(layout::help_row, " AIDE: Sélection rubriques."));
    // The site file gone: the error's line is lost too, and the box comes all the same.
    std::filesystem::rename(home() / "CARTES.DAT", home() / "CARTES.OLD");
    ASSERT_NO_FATAL_FAILURE(fill_programming_form());
    window->press("Enter");
    ASSERT_NO_FATAL_FAILURE(expect_error_box_then_restart("│ FICHIER INTROUVABLE ...│"));
    // The log held only what filled it: every line of the station was lost.
    for (const std::string& datagram : journal.take()) EXPECT_EQ(datagram, "x");

    // Reading again: the next error's line comes, and says what was lost before it.
    window->type(access_code);
    ASSERT_SCREEN(window->wait_for("FICHIER INTROUVABLE"));
    std::vector<std::string> got;
    ASSERT_TRUE(poll_until(patience, [&] {
        for (const std::string& datagram : journal.take()) got.push_back(datagram);
        return !got.empty();
    }));
    EXPECT_NE(got[0].find("MESSAGE=error 53 (file not found)"), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("lines before this one were lost"), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("\nCARDSTATION_LINES_LOST="), std::string::npos) << got[0];
    window->press("Enter");
    ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
}

// The access code never reaches a core dump: Ctrl+\ while the code is being typed, with core
// dumps allowed, ends the station and leaves no core file.
TEST_F(Faults, CtrlBackslashLeavesNoCoreFile) {
    set_up_home();
    start_reader(quick_reader);
    window = std::make_unique<TmuxWindow>(
        "sh -c " + shell_quote("cd " + shell_quote(home().string()) +
                               " && ulimit -c unlimited && exec " + station_command()));
    ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
    window->type("12");
    ASSERT_SCREEN(window->wait_for("CODE D'ACCES: **--"));
    window->press("C-\\\\");
    ASSERT_SCREEN(window->wait_for_end());
    for (const auto& entry : std::filesystem::directory_iterator(home()))
        EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
}

// Where the station is when its reader goes away.
enum class Waiting { at_insert_prompt, for_an_echo, at_main_menu };

struct VanishingReader : Faults, ::testing::WithParamInterface<Waiting> {};

TEST_P(VanishingReader, TheOperatorGetsError57AndTheAccessPromptAgain) {
    set_up_home();
    // Killed, the device vanishes at once; ended, the simulator closes it and removes its link.
    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        const std::vector<std::string> site_before = site_lines(home());
        const int number = std::stoi(site_before.at(0));
        start_reader(quick_manual_reader);
        start_station();
        ASSERT_NO_FATAL_FAILURE(log_in());
        if (GetParam() == Waiting::at_main_menu) {
            stop_reader(signal);
            // Nothing shows until the next operation uses the line, after the form.
            ASSERT_NO_FATAL_FAILURE(fill_programming_form());
            window->press("Enter");
        } else {
            const bool echo = GetParam() == Waiting::for_an_echo;
            if (echo) {
                tell_reader("fault slow-echo on");
                ASSERT_TRUE(wait_for_reader_log("slow-echo")) << reader_log();
            }
            ASSERT_NO_FATAL_FAILURE(fill_programming_form());
            window->press("Enter");
            ASSERT_SCREEN(window->wait_for(echo ? "│ ATTENTE REPONSE DU LECTEUR │"
                                                : "│ Insérer la carte dans le lecteur │"));
            stop_reader(signal);
        }
        ASSERT_NO_FATAL_FAILURE(expect_error_box_then_restart("│ ERREUR TYPE:  57 │"));
        // The validation went into both files before the line failed.
        EXPECT_TRUE(site_file_is_whole(home(), site_before, {number + 1}));
        std::vector<int> logged;
        EXPECT_TRUE(log_is_whole(home(), &logged));
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back(), number + 1);

        // Without a reader the next identification finds no device; with one again, it works.
        ASSERT_NO_FATAL_FAILURE(pass_title_box(*window));
        ASSERT_NO_FATAL_FAILURE(expect_error_box_then_restart("│ FICHIER INTROUVABLE ...│"));
        start_reader(quick_reader);
        ASSERT_NO_FATAL_FAILURE(log_in());
        EXPECT_SCREEN(window->wait_for("Lecteur Carte: V1.02"));
        stop_reader(SIGTERM);
    }
}

std::string waiting_name(const ::testing::TestParamInfo<Waiting>& waiting) {
    switch (waiting.param) {
        case Waiting::at_insert_prompt:
            return "AtTheInsertPrompt";
        case Waiting::for_an_echo:
            return "ForAnEcho";
        case Waiting::at_main_menu:
            return "AtTheMainMenu";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Line, VanishingReader,
                         ::testing::Values(Waiting::at_insert_prompt, Waiting::for_an_echo,
                                           Waiting::at_main_menu),
                         waiting_name);

// The bytes process `pid` has read so far, from its terminal, its files and its line.
long long bytes_read_by(int pid) {
    std::istringstream io(read_file("/proc/" + std::to_string(pid) + "/io"));
    for (std::string name; io >> name;) {
        long long count = 0;
        io >> count;
        if (name == "rchar:") return count;
    }
    return -1;
}

// A reader that sends more than the station's receive buffer holds while the station waits at
// the main menu: the next operation that looks at the line meets the overflow.
TEST_F(Faults, AFloodBeyondTheReceiveBufferIsError69AndTheLineIsClosed) {
    set_up_home();
    start_reader(quick_reader);
    start_station();
    ASSERT_NO_FATAL_FAILURE(log_in());
    const int station = window->pid();
    const long long read_before = bytes_read_by(station);
    tell_reader("burst 100000");
    ASSERT_TRUE(wait_for_reader_log("a burst of 100000 bytes")) << reader_log();
    // The simulator logs the burst before it sends it: wait until more than the buffer holds has
    // reached the station, which reads nothing else at the main menu.
    EXPECT_TRUE(poll_until(patience, [&] {
        return bytes_read_by(station) - read_before >
               static_cast<long long>(ReceiveBuffer::capacity);
    }));
    ASSERT_NO_FATAL_FAILURE(fill_programming_form());
    window->press("Enter");
    ASSERT_SCREEN(window->wait_for("│ Dépassement de capacité TAMPON de COMMUNICATION:  69 │"));
    // The line was closed with the box, and its lock file went with it.
    EXPECT_FALSE(std::filesystem::exists(port_lock_file()));
    window->press("Enter");
    ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
    EXPECT_TRUE(log_is_whole(home()));
    // The next start opens the line again and identifies the reader.
    ASSERT_NO_FATAL_FAILURE(log_in());
    EXPECT_SCREEN(window->wait_for("Lecteur Carte: V1.02"));
}

TEST_F(Faults, ASecondStationOnTheSamePortIsRefusedAndTheFirstGoesOn) {
    set_up_home();
    start_reader(quick_manual_reader);
    start_station();
    ASSERT_NO_FATAL_FAILURE(log_in());
    const std::string line_before = line_modes();

    TmuxWindow second(station_command());
    ASSERT_NO_FATAL_FAILURE(pass_title_box(second));
    EXPECT_ON(second, second.wait_for("│ FICHIER DEJA OUVERT │"));
    second.press("Enter");
    EXPECT_ON(second, second.wait_for("CODE D'ACCES: ----"));
    // The refused station never touched the line's settings.
    EXPECT_EQ(line_modes(), line_before);

    ASSERT_NO_FATAL_FAILURE(fill_programming_form());
    window->press("Enter");
    ASSERT_NO_FATAL_FAILURE(insert_card_when_asked(*window));
    ASSERT_NO_FATAL_FAILURE(remove_card_when_programmed(*window));
    EXPECT_SCREEN(window->wait_for("│     002      │"));
    EXPECT_NE(reader_log().find("card 1 written"), std::string::npos) << reader_log();
}

// The port's lock file, as the programs that go by those look for it: while the station has the
// port it names the station; another program's keeps the station off the port with the box of
// a port in use, and once that program is gone the station takes the port at its next start.
TEST_F(Faults, APortsLockFileKeepsTheOthersOutBothWays) {
    set_up_home();
    start_reader(quick_manual_reader);
    const std::filesystem::path lock_file = port_lock_file();
    // Another program's, a process that runs (init).
    { std::ofstream(lock_file) << "         1\n"; }
    start_station();
    ASSERT_NO_FATAL_FAILURE(pass_title_box(*window));
    EXPECT_SCREEN(window->wait_for("│ FICHIER DEJA OUVERT │"));
    std::filesystem::remove(lock_file);
    window->press("Enter");
    ASSERT_NO_FATAL_FAILURE(log_in());
    EXPECT_SCREEN(window->wait_for("Lecteur Carte: V1.02"));
    char station[16];
    std::snprintf(station, sizeof station, "%10d\n", window->pid());
    std::ifstream held(lock_file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), station);
}

// Waits until MEM.DAT holds `count` lines.
bool log_reaches(const std::filesystem::path& home, std::size_t count) {
    return poll_until(patience, [&] {
        const auto lines = whole_lines(read_file(home / "MEM.DAT"));
        return lines && lines->size() >= count;
    });
}

TEST_F(Faults, TwoStationsOnOneDirectoryGiveEachNumberOnceAndMixNoLine) {
    set_up_home();
    const std::vector<std::string> site_before = site_lines(home());
    start_reader(quick_manual_reader);
    start_reader(quick_manual_reader, "COM3");
    start_station();
    TmuxWindow second(station_command("", "COM3"));
    std::vector<TmuxWindow*> stations = {window.get(), &second};
    for (TmuxWindow* w : stations) {
        ASSERT_NO_FATAL_FAILURE(log_in(*w));
        w->type("p");
        ASSERT_ON(*w, w->wait_for("2 - CARTE CLIENT"));
        w->type("2");
        ASSERT_ON(*w, w->wait_for("│ Ancien  code │"));
    }
    // Validations without codes write both files and nothing else: typed ahead into both
    // stations at once, they come as fast as the files take them.
    constexpr int quick_validations = 8;
    std::string enters;
    for (int i = 0; i < 5 * quick_validations; ++i) enters += " Enter";
    for (TmuxWindow* w : stations) w->press(enters);
    EXPECT_TRUE(log_reaches(home(), 2 * quick_validations));
    // Then a card each, programmed by each station's own reader at the same time.
    const std::string ports[] = {first_port, "COM3"};
    for (TmuxWindow* w : stations) {
        w->type("1234");
        w->press("Enter");
        w->type("1234");
        w->press("Enter Enter Enter Enter");
    }
    for (std::size_t i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(insert_card_when_asked(*stations[i], ports[i]));
    for (std::size_t i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(remove_card_when_programmed(*stations[i], ports[i]));
    EXPECT_TRUE(wait_for_reader_log("card 1 written")) << reader_log();
    EXPECT_TRUE(wait_for_reader_log("card 1 written", patience, "COM3")) << reader_log("COM3");
    constexpr int validations = 2 * (quick_validations + 1);
    EXPECT_TRUE(log_reaches(home(), validations));

    // Each station takes up the numbers the other gave: 001 to 018 went to the validations, and
    // the log holds the number after each, once.
    std::vector<int> logged;
    ASSERT_TRUE(log_is_whole(home(), &logged));
    std::sort(logged.begin(), logged.end());
    std::vector<int> expected;
    for (int number = 2; number <= 1 + validations; ++number) expected.push_back(number);
    EXPECT_EQ(logged, expected);
    EXPECT_TRUE(site_file_is_whole(home(), site_before, {1 + validations}));
}

}  // namespace
}  // namespace station::e2e
