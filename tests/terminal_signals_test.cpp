#include "console/terminal_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/terminal_settings.h"
#include "tests/harness/scratch_files.h"

namespace station {
namespace {

// A pseudo-terminal standing for the reader's line, and a pipe standing for the terminal: what a
// program's abrupt end puts back shows on them.
struct AbruptEndDeathTest : ::testing::Test {
    int master = -1, line = -1;
    int terminal[2] = {-1, -1};
    termios line_before{};

    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        line = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(line, 0);
        ASSERT_EQ(tcgetattr(line, &line_before), 0);
        ASSERT_TRUE(line_before.c_lflag & ICANON);
    }
    void TearDown() override {
        for (int fd : {master, line, terminal[0], terminal[1]})
            if (fd >= 0) close(fd);
    }

    // In the program that is to end: the handlers, the line made raw as the station makes it, and
    // what an abrupt end puts back.
    void take_over() {
        static TerminalSignals signals;
        static TerminalSettings line_settings(line);
        termios raw = line_before;
        cfmakeraw(&raw);
        line_settings.change(raw);
        TerminalSignals::set_terminal_restore(terminal[1], "\x1B[0m\x1B[?25h");
    }

    // Before each program: the line as it was, and a new terminal.
    void start_again() {
        tcsetattr(line, TCSANOW, &line_before);
        for (int& fd : terminal) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
        ASSERT_EQ(pipe(terminal), 0);
    }

    // After the program ended: what reached the terminal, and whether the line is as before.
    std::string terminal_bytes() {
        close(terminal[1]);
        terminal[1] = -1;
        char bytes[64];
        const ssize_t count = read(terminal[0], bytes, sizeof bytes);
        return std::string(bytes, count > 0 ? static_cast<std::size_t>(count) : 0);
    }
    bool line_as_before() {
        termios now{};
        return tcgetattr(line, &now) == 0 && now.c_lflag == line_before.c_lflag &&
               now.c_iflag == line_before.c_iflag && now.c_oflag == line_before.c_oflag;
    }
};

// In a program of its own, with the watchdog's alarm held back: only the pipe is looked at.
[[noreturn]] void take_signals_in_order() {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm, nullptr);
    TerminalSignals signals;
    bool right = false;
    try {
        TerminalSignals again;
    } catch (const std::logic_error&) {
        right = true;
    }
    raise(SIGWINCH);
    raise(SIGUSR1);
    raise(SIGTERM);
    pollfd watched = {signals.descriptor(), POLLIN, 0};
    right = right && poll(&watched, 1, 0) == 1 &&
            signals.take() == std::vector<int>{SIGWINCH, SIGUSR1, SIGTERM} &&
            signals.take().empty();
    std::_Exit(right ? 0 : 1);
}

TEST(TerminalSignalsDeathTest, SignalsReachTheWaitThroughThePipeInOrderAndHandlersGoBack) {
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    EXPECT_EXIT(take_signals_in_order(), ::testing::ExitedWithCode(0), "");
    {
        TerminalSignals signals;
        raise(SIGWINCH);
        EXPECT_EQ(signals.take(), std::vector<int>{SIGWINCH});
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGRTMIN})
        EXPECT_TRUE(TerminalSignals::is_ending(s)) << sigabbrev_np(s);
    EXPECT_FALSE(TerminalSignals::is_ending(SIGWINCH));
}

// Ctrl+Z's SIGTSTP comes to the wait like a resize and ends nothing; stopping the program then
// stops it until it is continued, and a second Ctrl+Z comes to the wait again.
TEST(TerminalSignalsDeathTest, CtrlZComesToTheWaitAndStopsTheProgramUntilItGoesOn) {
    EXPECT_FALSE(TerminalSignals::is_ending(SIGTSTP));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A group of its own, which this process's group, in the same session, keeps from being
        // orphaned: the system would not stop an orphaned one.
        setpgid(0, 0);
        TerminalSignals signals;
        raise(SIGTSTP);
        bool right = signals.take() == std::vector<int>{SIGTSTP};
        TerminalSignals::stop_the_program();
        raise(SIGTSTP);
        right = right && signals.take() == std::vector<int>{SIGTSTP};
        std::_Exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP);
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A crash, or a signal meant to leave a core, puts the terminal and the line right and still ends
// the program by that signal.
TEST_F(AbruptEndDeathTest, CrashRestoresTerminalAndLineAndStillDies) {
    for (int signal : {SIGSEGV, SIGABRT, SIGQUIT, SIGXCPU}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        ASSERT_NO_FATAL_FAILURE(start_again());
        EXPECT_EXIT(
            {
                take_over();
                raise(signal);
            },
            ::testing::KilledBySignal(signal), "");
        EXPECT_EQ(terminal_bytes(), "\x1B[0m\x1B[?25h");
        EXPECT_TRUE(line_as_before());
    }
}

// A program that never comes to its wait after an ending signal, stuck in a long loop or in an
// open that blocks, is ended all the same, shortly, as the signal would have ended it through the
// wait; its terminal and line are put back.
TEST_F(AbruptEndDeathTest, AnEndingSignalEndsAProgramThatNeverComesToItsWait) {
    testing::ScratchDirectory directory;
    const std::string fifo = (directory.path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    enum class Stuck { in_a_loop, in_a_blocking_open };
    struct Case {
        Stuck stuck;
        int signal;
    } const cases[] = {{Stuck::in_a_loop, SIGTERM},
                       {Stuck::in_a_blocking_open, SIGHUP},
                       {Stuck::in_a_blocking_open, SIGUSR1},
                       {Stuck::in_a_loop, SIGALRM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(sigabbrev_np(c.signal));
        ASSERT_NO_FATAL_FAILURE(start_again());
        EXPECT_EXIT(
            {
                take_over();
                raise(c.signal);
                if (c.stuck == Stuck::in_a_blocking_open) open(fifo.c_str(), O_RDONLY);
                for (std::atomic<unsigned long> spins = 0;; spins.fetch_add(1)) {
                }
            },
            ::testing::ExitedWithCode(128 + c.signal), "");
        EXPECT_EQ(terminal_bytes(), "\x1B[0m\x1B[?25h");
        EXPECT_TRUE(line_as_before());
    }
}

}  // namespace
}  // namespace station
