// The access code typed on a terminal: a pseudo-terminal stands for the operator's.
#include "console/secret_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "base/files.h"
#include "tests/harness/real_time.h"

namespace station {
namespace {

// A pseudo-terminal: `master` is the operator's side, `terminal` the program's.
void open_pseudo_terminal(FileDescriptor& master, FileDescriptor& terminal) {
    master.reset(::posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_TRUE(master.is_open());
    ASSERT_EQ(::grantpt(master.get()), 0);
    ASSERT_EQ(::unlockpt(master.get()), 0);
    terminal.reset(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(terminal.is_open());
}

TEST(SecretInput, TheTypedLineIsNotEchoedAndTheTerminalIsGivenBack) {
    FileDescriptor master, terminal;
    ASSERT_NO_FATAL_FAILURE(open_pseudo_terminal(master, terminal));

    std::string shown;
    std::thread operator_types([&] {
        shown = testing::read_until(master.get(), "Code: ");
        ASSERT_EQ(::write(master.get(), "12ab\n", 5), 5);
        shown += testing::read_until(master.get(), "DONE");
    });
    const auto line = read_secret_line(terminal.get(), terminal.get(), "Code: ");
    ASSERT_EQ(::write(terminal.get(), "DONE", 4), 4);
    operator_types.join();

    EXPECT_EQ(line, "12ab");
    EXPECT_NE(shown.find("Code: "), std::string::npos);
    EXPECT_EQ(shown.find("12ab"), std::string::npos) << shown;
    termios after{};
    ::tcgetattr(terminal.get(), &after);
    EXPECT_TRUE(after.c_lflag & ECHO);
}

// A signal that ends the program while the secret is typed gives the terminal its echo back.
TEST(SecretInputDeathTest, AnEndingSignalGivesTheEchoBack) {
    FileDescriptor master, terminal;
    ASSERT_NO_FATAL_FAILURE(open_pseudo_terminal(master, terminal));
    for (int signal : {SIGTERM, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        // The signal comes a moment after the prompt, while the program waits for the line.
        const auto prompt_then_signal = [&] {
            sigevent ringing{};
            ringing.sigev_notify = SIGEV_SIGNAL;
            ringing.sigev_signo = signal;
            timer_t timer{};
            itimerspec soon{};
            soon.it_value.tv_nsec = 50'000'000;
            if (timer_create(CLOCK_MONOTONIC, &ringing, &timer) != 0 ||
                timer_settime(timer, 0, &soon, nullptr) != 0)
                std::_Exit(2);
            read_secret_line(terminal.get(), terminal.get(), "Code: ");
            std::_Exit(0);
        };
        EXPECT_EXIT(prompt_then_signal(), ::testing::KilledBySignal(signal), "");
        termios after{};
        ::tcgetattr(terminal.get(), &after);
        EXPECT_TRUE(after.c_lflag & ECHO);
    }
}

TEST(SecretInput, EndOfInputGivesNothing) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    FileDescriptor reading(ends[0]), writing(ends[1]);
    ASSERT_EQ(::write(writing.get(), "last", 4), 4);
    writing.reset();
    EXPECT_EQ(read_secret_line(reading.get(), -1, ""), "last");
    EXPECT_EQ(read_secret_line(reading.get(), -1, ""), std::nullopt);
}

}  // namespace
}  // namespace station
