// cardstation-setup on a scratch directory: what it writes, what it keeps, what it refuses, and
// that the access code never shows.
#include "tools/station_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <sstream>

#include "files/ledger.h"
#include "files/site_file.h"
#include "tests/harness/scratch_files.h"

namespace station {
namespace {

using testing::read_file;
using testing::ScratchDirectory;
using testing::write_file;

class Setup : public ::testing::Test {
  protected:
    Setup() { write_file(dir / "shipped.ASC", "notes\r\n"); }

    // Runs the tool; `typed` are the lines of access code it will be given.
    int run(std::vector<std::string> arguments, std::deque<std::string> typed = {},
            bool terminal = false) {
        out.str("");
        err.str("");
        typed_ = std::move(typed);
        SetupContext context{
            .default_home = home(),
            .information_files = {dir / "not-there.ASC", dir / "shipped.ASC"},
            .read_code = [this](std::string_view) -> std::optional<std::string> {
                ++questions;
                if (typed_.empty()) return std::nullopt;
                std::string line = typed_.front();
                typed_.pop_front();
                return line;
            },
            .code_from_terminal = terminal,
            .out = out,
            .err = err,
        };
        return run_station_setup(arguments, context);
    }

    std::filesystem::path home() const { return dir / "home"; }
    std::filesystem::path site_path() const { return home() / "CARTES.DAT"; }
    std::string site_bytes() const { return read_file(site_path()); }
    std::string code_in_file() const { return decode_access_code(read_site_file(site_path())); }
    std::string everything_said() const { return out.str() + err.str(); }

    ScratchDirectory dir;
    std::ostringstream out, err;
    int questions = 0;

  private:
    std::deque<std::string> typed_;
};

TEST_F(Setup, MakesTheDirectoryTheSiteFileAndTheInformationFile) {
    ASSERT_EQ(run({}, {"12ab"}), setup_done) << err.str();
    const auto lines = encode_access_code("12AB");
    EXPECT_EQ(site_bytes(), "001\r\n030\r\n" + lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] +
                                "\r\n" + lines[3] + "\r\n");
    EXPECT_EQ(code_in_file(), "12AB");
    EXPECT_EQ(read_file(home() / "INF_CART.ASC"), "notes\r\n");
    struct stat status {};
    ::stat(home().c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0750u);
    ::stat(site_path().c_str(), &status);
    EXPECT_EQ(status.st_mode & 0007, 0u);  // no access for others
    EXPECT_EQ(everything_said().find("12ab"), std::string::npos);
    EXPECT_EQ(everything_said().find("12AB"), std::string::npos);
}

TEST_F(Setup, CodesArePaddedAndValuesWrittenAsTheStationWritesThem) {
    struct Case {
        std::vector<std::string> arguments;
        std::string typed;
        std::string first_lines;
        std::string code;
    };
    const std::vector<Case> cases = {
        {{"--number", "7", "--duration", "255"}, "", "007\r\n255\r\n", "    "},
        {{"--number=999", "--duration=0"}, "F", "999\r\n000\r\n", "F   "},
        {{"--number", "042"}, "0a9", "042\r\n030\r\n", "0A9 "},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(home());
        ASSERT_EQ(run(c.arguments, {c.typed}), setup_done) << err.str();
        EXPECT_TRUE(site_bytes().starts_with(c.first_lines)) << site_bytes();
        EXPECT_EQ(code_in_file(), c.code);
    }
}

TEST_F(Setup, BadValuesChangeNothingAndExitWith2) {
    std::filesystem::create_directory(home());
    write_file(site_path(), "005\r\n030\r\n188\r\n187\r\n186\r\n185\r\n");
    struct Case {
        std::vector<std::string> arguments;
        std::deque<std::string> typed;
        bool terminal;
    };
    const std::vector<Case> cases = {
        {{"--number", "0"}, {}, false},
        {{"--number", "1000"}, {}, false},
        {{"--number", "-1"}, {}, false},
        {{"--number", "12x"}, {}, false},
        {{"--number", ""}, {}, false},
        {{"--duration", "256"}, {}, false},
        {{"--duration", " 30"}, {}, false},
        {{"--duration"}, {}, false},
        {{"--replace"}, {"12345"}, false},
        {{"--replace"}, {"G"}, false},
        {{"--replace"}, {"1 2"}, false},
        {{"--replace"}, {" 12"}, false},
        {{"--replace"}, {}, false},               // nothing on standard input
        {{"--replace"}, {"12AB", "12AC"}, true},  // typed differently the second time
        {{"--replace", "1234"}, {}, false},       // a code on the command line
        {{"--colour"}, {}, false},
        {{"--replace=yes"}, {}, false},
        {{"--show", "--number", "5"}, {}, false},
        {{"--replace", "--info", (dir / "missing").string()}, {"1"}, false},
        {{"--locked"}, {}, false},
        {{"--number", "5", "--locked", "true"}, {}, false},
    };
    const std::string before = site_bytes();
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& argument : c.arguments) shown += argument + " ";
        EXPECT_EQ(run(c.arguments, c.typed, c.terminal), setup_bad_usage) << shown;
        EXPECT_FALSE(err.str().empty()) << shown;
        EXPECT_EQ(site_bytes(), before) << shown;
    }
    EXPECT_FALSE(std::filesystem::exists(home() / "INF_CART.ASC"));
}

// --locked runs a command as it is given, no shell between, while it holds the installation's
// lock, the site files settled first, and ends with the command's status.
TEST_F(Setup, LockedRunsACommandUnderTheInstallationsLock) {
    std::filesystem::create_directory(home());
    const std::string site = "043\r\n030\r\n188\r\n187\r\n186\r\n185\r\n";
    const std::string line = "12-22-2026    10:29:00       N\xF8:043    Unit\x82:030s";
    // A validation that a station left half-way, its line logged.
    write_file(site_path(), "042\r\n030\r\n188\r\n187\r\n186\r\n185\r\n");
    write_file(home() / "MEM.DAT", line + "\r\n");
    write_file(home() / pending_validation_name, "0\r\n" + line + "\r\n" + site);
    ASSERT_EQ(run({"--home", home().string(), "--show"}), setup_done);
    EXPECT_NE(out.str().find("A validation left half-way"), std::string::npos) << out.str();
    // While it runs: the POSIX lock of an open file description is on the lock file, as
    // /proc/locks lists it by device and inode, and a flock(1) cannot take it either.
    const std::string lock_file = (home() / ".cardstation.lock").string();
    const std::string check = "ino=$(stat -c %i " + lock_file +
                              ") && grep -q \"OFDLCK *ADVISORY *WRITE .*:$ino \" "
                              "/proc/locks && flock -n -E 9 " +
                              lock_file + " true; echo $? > " + (dir / "status").string() +
                              "; exit 3";
    struct Case {
        std::vector<std::string> command;
        int status;
    };
    for (const Case& c : {Case{{"sh", "-c", check}, 3}, Case{{"sh", "-c", "kill -TERM $$"}, 143},
                          Case{{"no-such-command-here"}, 127}, Case{{"false"}, 1},
                          Case{{"touch", (dir / "$HOME;*").string()}, 0}}) {
        std::vector<std::string> arguments = {"--home", home().string(), "--locked"};
        arguments.insert(arguments.end(), c.command.begin(), c.command.end());
        EXPECT_EQ(run(arguments), c.status) << c.command[0] << ": " << err.str();
    }
    EXPECT_EQ(read_file(dir / "status"), "9\n");            // flock(1) found it held
    EXPECT_TRUE(std::filesystem::exists(dir / "$HOME;*"));  // the words as they were given
    EXPECT_EQ(site_bytes(), site);                          // settled before the first command ran
    EXPECT_FALSE(std::filesystem::exists(home() / pending_validation_name));
    ASSERT_EQ(run({"--home", home().string(), "--show"}), setup_done);
    EXPECT_EQ(out.str().find("half-way"), std::string::npos) << out.str();
}

TEST_F(Setup, AnExistingSiteFileKeepsItsCodeLinesByteForByte) {
    std::filesystem::create_directory(home());
    const std::string code_lines = "  188 \r\n1.87E2\r\n186\r\n185\r\n";
    write_file(site_path(), "005\r\n030\r\n" + code_lines);

    EXPECT_EQ(run({"--number", "12"}), setup_done) << err.str();
    EXPECT_EQ(site_bytes(), "012\r\n030\r\n" + code_lines);
    EXPECT_EQ(run({"--duration", "60"}), setup_done);
    EXPECT_EQ(site_bytes(), "012\r\n060\r\n" + code_lines);
    EXPECT_EQ(run({}), setup_done);
    EXPECT_EQ(site_bytes(), "012\r\n060\r\n" + code_lines);
    EXPECT_EQ(questions, 0);  // the code is not asked for
}

TEST_F(Setup, ReplaceSetsANewCodeAndKeepsNumberAndDurationUnlessGiven) {
    std::filesystem::create_directory(home());
    write_file(site_path(), "005\r\n045\r\n188\r\n187\r\n186\r\n185\r\n");
    ASSERT_EQ(run({"--replace"}, {"beef", "BEEF"}, true), setup_done) << err.str();
    EXPECT_EQ(questions, 2);  // asked twice on a terminal
    EXPECT_TRUE(site_bytes().starts_with("005\r\n045\r\n"));
    EXPECT_EQ(code_in_file(), "BEEF");

    ASSERT_EQ(run({"--replace", "--number", "1"}, {""}), setup_done);
    EXPECT_TRUE(site_bytes().starts_with("001\r\n045\r\n"));
    EXPECT_EQ(code_in_file(), "    ");
}

TEST_F(Setup, ADamagedSiteFileIsReplacedOnlyWhenAsked) {
    std::filesystem::create_directory(home());
    write_file(site_path(), "005\r\n030\r\n");
    EXPECT_EQ(run({"--number", "6"}), setup_failed);
    EXPECT_EQ(site_bytes(), "005\r\n030\r\n");
    EXPECT_EQ(run({"--replace"}, {"1"}), setup_done);
    EXPECT_EQ(code_in_file(), "1   ");
}

TEST_F(Setup, TheInformationFileIsKeptUnlessOneIsGiven) {
    std::filesystem::create_directory(home());
    write_file(home() / "INF_CART.ASC", "the site's own notes\r\n");
    ASSERT_EQ(run({}, {"1"}), setup_done);
    EXPECT_EQ(read_file(home() / "INF_CART.ASC"), "the site's own notes\r\n");

    write_file(dir / "newer.ASC", "newer notes\r\n");
    ASSERT_EQ(run({"--info", (dir / "newer.ASC").string()}), setup_done);
    EXPECT_EQ(read_file(home() / "INF_CART.ASC"), "newer notes\r\n");
}

TEST_F(Setup, WithoutAnInformationFileToInstallNothingIsWritten) {
    std::filesystem::remove(dir / "shipped.ASC");
    EXPECT_EQ(run({}, {"1"}), setup_failed);
    EXPECT_NE(err.str().find("--info"), std::string::npos);
    EXPECT_NE(err.str().find((dir / "shipped.ASC").string()), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(home()));
}

TEST_F(Setup, ShowTellsTheValuesButNotTheCode) {
    ASSERT_EQ(run({"--number", "77"}, {"9ABC"}), setup_done);
    ASSERT_EQ(run({"--show"}), setup_done);
    EXPECT_NE(out.str().find("Next card number: 077"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Unit duration: 030"), std::string::npos);
    EXPECT_NE(out.str().find("Access code: set"), std::string::npos);
    EXPECT_EQ(everything_said().find("9ABC"), std::string::npos);

    std::filesystem::remove_all(home());
    EXPECT_EQ(run({"--show"}), setup_failed);
    ASSERT_EQ(run({"--home", (dir / "other").string()}, {""}), setup_done);
    ASSERT_EQ(run({"--home", (dir / "other").string(), "--show"}), setup_done);
    EXPECT_NE(out.str().find("Access code: none"), std::string::npos);
}

TEST_F(Setup, HelpTellsHowTheCodeIsGiven) {
    EXPECT_EQ(run({"--help"}), setup_done);
    EXPECT_NE(out.str().find("never taken from the command line"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home()));
}

// What an operator of the group, or anyone who may write the directory, could plant for root's
// next run: nothing is read, written or made through it, and the tool says why.
TEST_F(Setup, ALinkOrASpecialFileInTheStationsPlaceIsRefused) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        bool pipe = false;
    };
    const std::vector<Case> cases = {
        {"CARTES.DAT", {"--show"}},           {"CARTES.DAT", {"--number", "5"}},
        {"CARTES.DAT", {"--show"}, true},     {"MEM.DAT", {"--number", "5"}},
        {"REGISTRE.CSV", {"--number", "5"}},  {".cardstation.lock", {"--replace"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.pipe ? " as a pipe, " : " as a link, ") + c.arguments[0]);
        std::filesystem::remove_all(home());
        ASSERT_EQ(run({}, {"1"}), setup_done);
        const std::string site_file = site_bytes();
        const std::filesystem::path planted = home() / c.name;
        std::filesystem::remove(planted);
        write_file(dir / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
        if (c.pipe) {
            ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink(dir / (c.name == "CARTES.DAT" ? "passwd" : "made"),
                                            planted);
        }
        EXPECT_EQ(run(c.arguments, {"2"}), setup_failed);
        EXPECT_NE(err.str().find(planted.string() + ": this is "), std::string::npos) << err.str();
        EXPECT_EQ(out.str().find("root:x"), std::string::npos) << out.str();
        EXPECT_EQ(read_file(dir / "passwd"), "root:x:0:0:root:/root:/bin/bash\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "made"));
        if (c.name != "CARTES.DAT") {
            EXPECT_EQ(site_bytes(), site_file);
        }
    }
}

// A directory that others may write, or that belongs to another user, is no safe place for the
// station's files: refused, for showing as for writing, and nothing is changed.
TEST_F(Setup, ADirectoryOthersMayWriteOrOfAnotherUserIsRefused) {
    struct Case {
        mode_t mode;
        uid_t owner;
        std::string said;
    };
    const std::vector<Case> cases = {
        {0777, 0, "others than its owner and group may write this directory"},
        {01777, 0, "others than its owner and group may write this directory"},
        {0750, 65534, "belongs to another user (uid 65534)"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(home());
        ASSERT_EQ(run({}, {"1"}), setup_done);
        const std::string site_file = site_bytes();
        ASSERT_EQ(::chmod(home().c_str(), c.mode), 0);
        ASSERT_EQ(::chown(home().c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--show"}, {"--number", "9"}}) {
            SCOPED_TRACE(c.said + ", " + arguments[0]);
            EXPECT_EQ(run(arguments), setup_failed);
            EXPECT_NE(err.str().find(home().string() + ": "), std::string::npos) << err.str();
            EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
            EXPECT_EQ(site_bytes(), site_file);
        }
    }
}

struct FileMode {
    mode_t mode;
    gid_t group;
};

FileMode mode_of(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return {0, 0};
    return {status.st_mode & 07777, status.st_gid};
}

// The directory and the files that the station writes become the group's, whatever the umask;
// the log is made at once, so no operator's umask decides who may append to it.
TEST_F(Setup, GroupSharesTheDirectoryAndTheFilesTheStationWrites) {
    const gid_t shared = 65534;  // nogroup
    const mode_t umask_before = ::umask(077);
    struct Case {
        bool directory_before;
        mode_t home_mode;
    };
    for (const Case c : {Case{false, 02770}, Case{true, 02775}}) {
        SCOPED_TRACE(c.directory_before ? "an existing directory that others may read"
                                        : "a new directory");
        std::filesystem::remove_all(home());
        if (c.directory_before) {
            std::filesystem::create_directory(home());
            ::chmod(home().c_str(), 0755);
        }
        ASSERT_EQ(run({"--group", "nogroup"}, {"1"}), setup_done) << err.str();
        EXPECT_EQ(mode_of(home()).mode, c.home_mode) << std::oct << mode_of(home()).mode;
        EXPECT_EQ(mode_of(home()).group, shared);
        for (const char* name : {"CARTES.DAT", "MEM.DAT", "REGISTRE.CSV", ".cardstation.lock"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(mode_of(home() / name).mode, 0660u)
                << std::oct << mode_of(home() / name).mode;
            EXPECT_EQ(mode_of(home() / name).group, shared);
        }
        EXPECT_EQ(read_file(home() / "MEM.DAT"), "");
        EXPECT_EQ(read_file(home() / "REGISTRE.CSV"), std::string(ledger_header) + "\r\n");
    }
    // A later run without the option, or with a new access code, keeps it all, the ledger's
    // records with it.
    const std::string ledger = std::string(ledger_header) + "\r\n" + "a record\r\n";
    write_file(home() / "REGISTRE.CSV", ledger);
    ASSERT_EQ(run({"--replace", "--number", "7"}, {"2"}), setup_done) << err.str();
    EXPECT_EQ(read_file(home() / "REGISTRE.CSV"), ledger);
    EXPECT_EQ(mode_of(site_path()).mode, 0660u);
    EXPECT_EQ(mode_of(site_path()).group, shared);
    ::umask(umask_before);

    EXPECT_EQ(run({"--group", "no-such-group-here"}), setup_bad_usage);
    EXPECT_NE(err.str().find("there is no group named no-such-group-here"), std::string::npos);
    EXPECT_EQ(run({"--show", "--group", "nogroup"}), setup_bad_usage);
}

}  // namespace
}  // namespace station
