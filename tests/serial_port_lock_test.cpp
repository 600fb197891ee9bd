// The reader line's lock file, as the programs that share serial ports look for it: made while
// the station has the port and gone after, by every way out, a crash included; a port whose lock
// file names a live process is refused as busy, a stale one taken over. In a scratch lock
// directory, never the machine's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/terminal_signals.h"
#include "reader/tty_serial_line.h"
#include "tests/harness/pty_reader_end.h"
#include "tests/harness/scratch_files.h"

namespace station {
namespace {

using testing::PollingPlatform;
using testing::ReaderEnd;

std::string pid_text(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// A process that was and is no more.
pid_t dead_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A process that has ended and is not yet reaped: a zombie, until waitpid.
pid_t zombie_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitid(P_PID, static_cast<id_t>(child), nullptr, WEXITED | WNOWAIT);
    return child;
}

class PortLockFile : public ::testing::Test {
  protected:
    PortLockFile() {
        if (const char* before = std::getenv("CARDSTATION_LOCK_DIR"))
            lock_directory_before = before;
        ::setenv("CARDSTATION_LOCK_DIR", locks.path().c_str(), 1);
    }
    ~PortLockFile() override {
        if (lock_directory_before)
            ::setenv("CARDSTATION_LOCK_DIR", lock_directory_before->c_str(), 1);
        else
            ::unsetenv("CARDSTATION_LOCK_DIR");
    }
    // The lock file of the reader's device: LCK.. and the base name of /dev/pts/N.
    std::filesystem::path lock_file() const {
        return locks / ("LCK.." + std::filesystem::path(reader.device()).filename().string());
    }
    bool line_was_set_up() const {
        FileDescriptor look(::open(reader.device().c_str(), O_RDWR | O_NOCTTY));
        termios now{};
        ::tcgetattr(look.get(), &now);
        return (now.c_lflag & ICANON) == 0;
    }

    std::optional<std::string> lock_directory_before;
    testing::ScratchDirectory locks;
    ReaderEnd reader;
    PollingPlatform platform;
    TtySerialLine line{platform};
};

// By its own name or a link to it (an adapter's /dev/serial/by-id/ name), the lock file is the
// device's, holding the station's process number as the others write theirs.
TEST_F(PortLockFile, IsTheDevicesWhileTheLineIsOpen) {
    testing::ScratchDirectory by_id;
    const std::string link = (by_id / "usb-Vendor_Serial_0001-if00-port0").string();
    ASSERT_EQ(::symlink(reader.device().c_str(), link.c_str()), 0);
    for (const std::string& name : {reader.device(), link}) {
        SCOPED_TRACE(name);
        ::setenv("CARDSTATION_COM1", name.c_str(), 1);
        line.open(1);
        EXPECT_EQ(testing::read_file(lock_file()), pid_text(::getpid()));
        line.close();
        EXPECT_FALSE(std::filesystem::exists(lock_file()));
    }
    ::setenv("CARDSTATION_COM1", reader.device().c_str(), 1);
}

// Another program's lock file keeps the station off the port, which it does not even open; one
// whose process is gone, or that names no process, is taken over.
TEST_F(PortLockFile, OfALiveProcessRefusesThePortAndAStaleOneIsTakenOver) {
    struct Case {
        std::string held_by;  // what the lock file holds
        bool refused;
    };
    const pid_t zombie = zombie_process();
    const std::vector<Case> cases = {
        {pid_text(1), true},
        {"1\n", true},  // some programs write the number alone
        {pid_text(dead_process()), false},
        {pid_text(zombie), false},  // a station killed a moment ago, not yet reaped
        {"garbage\n", false},
        {"", false},
        {pid_text(::getpid()), false},  // a lock file this very process left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held_by);
        testing::write_file(lock_file(), c.held_by);
        const StationError failure = testing::raised_failure([&] { line.open(1); });
        if (c.refused) {
            EXPECT_EQ(failure.code, error::file_already_open);
            EXPECT_NE(failure.hint.find("process 1 has the port"), std::string::npos)
                << failure.hint;
            EXPECT_NE(failure.hint.find(lock_file().string()), std::string::npos) << failure.hint;
            EXPECT_FALSE(line.is_open());
            EXPECT_FALSE(line_was_set_up());
            EXPECT_EQ(testing::read_file(lock_file()), c.held_by);
        } else {
            EXPECT_EQ(failure.code, 0);
            EXPECT_EQ(testing::read_file(lock_file()), pid_text(::getpid()));
            line.close();
        }
        std::filesystem::remove(lock_file());
    }
    ::waitpid(zombie, nullptr, 0);
}

// A lock directory the station may not write keeps it from no free port: the flock alone keeps
// the port, and the system log says so once.
TEST_F(PortLockFile, ThatCannotBeMadeLeavesTheFlockAloneAndIsLoggedOnce) {
    ::setenv("CARDSTATION_LOCK_DIR", (locks / "missing").c_str(), 1);
    for (int round = 0; round < 2; ++round) {
        line.open(1);
        EXPECT_TRUE(line.is_open());
        PollingPlatform other_station;
        TtySerialLine second(other_station);
        EXPECT_EQ(testing::raised_code([&] { second.open(1); }), error::file_already_open);
        line.close();
    }
    ASSERT_EQ(platform.logged_errors().size(), 1u);
    EXPECT_NE(platform.logged_errors()[0].find("flock alone"), std::string::npos)
        << platform.logged_errors()[0];
    EXPECT_NE(platform.logged_errors()[0].find((locks / "missing").string()), std::string::npos);
}

// A crash, or a signal meant to leave a core, removes the lock file as it ends the station.
TEST_F(PortLockFile, GoesWithACrash) {
    for (int signal : {SIGSEGV, SIGQUIT}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        EXPECT_EXIT(
            {
                static TerminalSignals signals;
                line.open(1);
                if (!std::filesystem::exists(lock_file())) std::_Exit(1);
                ::raise(signal);
            },
            ::testing::KilledBySignal(signal), "");
        EXPECT_FALSE(std::filesystem::exists(lock_file()));
    }
}

}  // namespace
}  // namespace station
