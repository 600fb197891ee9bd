// The station on a terminal that takes no output: a pseudo-terminal whose other side is never
// read, or one whose output is suspended (XOFF). An ending signal still ends it, with its
// terminal's settings put back, however long the terminal stays blocked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/station_e2e.h"

namespace station::e2e {
namespace {

using namespace std::chrono_literals;

// The system call process `pid` is in, or -1 when it runs or cannot be looked at.
long system_call_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    file >> number;
    return file ? number : -1;
}

struct BlockedTerminal {
    const char* name;
    bool suspended;  // by XOFF; otherwise the other side is never read
};

void PrintTo(const BlockedTerminal& terminal, std::ostream* out) {
    *out << terminal.name;
}

class BlockedTerminalTest : public ::testing::TestWithParam<BlockedTerminal> {
  protected:
    ~BlockedTerminalTest() override {
        if (station_ > 0) {
            ::kill(station_, SIGKILL);
            ::waitpid(station_, nullptr, 0);
        }
        for (int fd : {master_, slave_})
            if (fd >= 0) ::close(fd);
    }

    // The station on a new pseudo-terminal of 80 x 25 as its controlling terminal.
    void start_station() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        const std::string name = ::ptsname(master_);
        slave_ = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave_, 0);
        resize(80, 25);
        ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
        const std::string program = build_path("cardstation");
        station_ = ::fork();
        if (station_ == 0) {
            ::setsid();
            const int terminal = ::open(name.c_str(), O_RDWR);  // becomes its terminal
            for (int fd = 0; fd <= 2; ++fd) ::dup2(terminal, fd);
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("CARDSTATION_HOME", "/nonexistent", 1);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(station_, 0);
    }

    void resize(unsigned short columns, unsigned short rows) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        ::ioctl(master_, TIOCSWINSZ, &size);
    }

    // Makes the station repaint its screen, a resize at a time, until it is stuck writing to its
    // terminal; false when it is not within the tests' patience.
    bool block_in_a_write(bool suspended) {
        if (suspended) ::tcflow(slave_, TCOOFF);
        bool larger = false;
        return testing::poll_until(patience, [&] {
            if (system_call_of(station_) == SYS_write) {
                // Still there a moment later: not a write on its way through.
                std::this_thread::sleep_for(50ms);
                if (system_call_of(station_) == SYS_write) return true;
            }
            larger = !larger;
            resize(larger ? 81 : 80, larger ? 26 : 25);
            return false;
        });
    }

    // The station's exit status once it has ended; -1 when it still runs after the tests'
    // patience.
    int status_at_end() {
        int status = 0;
        if (!testing::poll_until(patience,
                                 [&] { return ::waitpid(station_, &status, WNOHANG) == station_; }))
            return -1;
        station_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int master_ = -1, slave_ = -1;
    pid_t station_ = -1;
    termios before_{};
};

TEST_P(BlockedTerminalTest, SigtermEndsTheStationAndPutsTheTerminalsSettingsBack) {
    if (system_call_of(::getpid()) < 0) GTEST_SKIP() << "no /proc/PID/syscall here";
    ASSERT_NO_FATAL_FAILURE(start_station());
    ASSERT_TRUE(block_in_a_write(GetParam().suspended)) << "the station never blocked";
    ::kill(station_, SIGTERM);
    EXPECT_EQ(status_at_end(), 128 + SIGTERM);
    termios after{};
    ASSERT_EQ(::tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
}

INSTANTIATE_TEST_SUITE_P(Terminals, BlockedTerminalTest,
                         ::testing::Values(BlockedTerminal{"NeverRead", false},
                                           BlockedTerminal{"Suspended", true}),
                         [](const ::testing::TestParamInfo<BlockedTerminal>& terminal) {
                             return std::string(terminal.param.name);
                         });

}  // namespace
}  // namespace station::e2e
