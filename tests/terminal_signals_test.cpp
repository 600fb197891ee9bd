#include "console/terminal_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace station {
namespace {

TEST(TerminalSignals, SignalsWakeTheWaitThroughThePipeInOrder) {
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    {
        TerminalSignals signals;
        EXPECT_THROW(TerminalSignals{}, std::logic_error);
        raise(SIGWINCH);
        raise(SIGTERM);
        pollfd watched = {signals.descriptor(), POLLIN, 0};
        ASSERT_EQ(poll(&watched, 1, 0), 1);
        EXPECT_EQ(signals.take(), (std::vector<int>{SIGWINCH, SIGTERM}));
        EXPECT_TRUE(signals.take().empty());
        EXPECT_TRUE(TerminalSignals::is_ending(SIGTERM));
        EXPECT_FALSE(TerminalSignals::is_ending(SIGWINCH));
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A crash writes what puts the terminal right, and the signal still ends the program.
TEST(TerminalSignalsDeathTest, CrashRestoresTheTerminalAndStillDies) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_EXIT(
        {
            TerminalSignals signals;
            TerminalSignals::set_crash_restore(ends[1], termios{}, "\x1B[0m\x1B[?25h");
            raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");
    close(ends[1]);
    char bytes[64];
    const ssize_t count = read(ends[0], bytes, sizeof bytes);
    close(ends[0]);
    EXPECT_EQ(std::string(bytes, count > 0 ? static_cast<std::size_t>(count) : 0),
              "\x1B[0m\x1B[?25h");
}

}  // namespace
}  // namespace station
