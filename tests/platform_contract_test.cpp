// What every platform promises the station, checked on the terminal's (in a child process whose
// terminal is a new pseudo-terminal, the test typing on its other side) and on the fake one the
// station tests run on, so that the waits, keys, sources, tones and directories a station test
// meets are those of the real station.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "base/errors.h"
#include "base/files.h"
#include "console/terminal_platform.h"
#include "tests/harness/fake_platform.h"
#include "tests/harness/real_time.h"
#include "tests/harness/scratch_files.h"

namespace station {
namespace {

namespace fs = std::filesystem;

// Keys that come together, as one burst: a paste, or one key when there is one.
using Keyboard = std::function<void(const std::vector<std::string>& keys)>;
// The promises a check found broken, each said in a line.
using Broken = std::vector<std::string>;
using Check = std::function<void(Platform&, const Keyboard&, Broken&)>;

#define PROMISE(condition) \
    if (!(condition)) broken.push_back(#condition)

// The next key, waiting for it on the platform's own wait; "" when none comes.
std::string next_key_within_patience(Platform& platform) {
    const double until = platform.monotonic_seconds() + testing::patience;
    for (;;) {
        std::string key = platform.read_key_now();
        if (!key.empty() || platform.monotonic_seconds() > until) return key;
        platform.wait(1.0);
    }
}

// Something to watch besides the keyboard: a pipe, which a platform on real time polls and one on
// a virtual clock asks about.
class PipeSource : public InputSource {
  public:
    explicit PipeSource(Platform& platform) : platform_(platform) {
        int ends[2];
        if (::pipe(ends) != 0) std::abort();
        read_end_.reset(ends[0]);
        write_end_.reset(ends[1]);
    }
    int descriptor() const override { return read_end_.get(); }
    std::optional<double> next_event_at() const override {
        pollfd look{read_end_.get(), POLLIN, 0};
        if (::poll(&look, 1, 0) <= 0) return std::nullopt;
        return platform_.monotonic_seconds();
    }
    void pump() override {
        char byte;
        if (::read(read_end_.get(), &byte, 1) == 1) ++pumped;
    }
    void send_a_byte() {
        if (::write(write_end_.get(), "x", 1) != 1) std::abort();
    }
    int pumped = 0;

  private:
    Platform& platform_;
    FileDescriptor read_end_, write_end_;
};

struct FakeSide {
    // Runs `check` on a fake platform whose installation directory is `installation`.
    static Broken keeps(const Check& check, const fs::path& installation) {
        testing::FakePlatform platform(installation);
        Broken broken;
        check(
            platform, [&](const std::vector<std::string>& keys) { platform.queue_burst(keys); },
            broken);
        return broken;
    }
};

struct TerminalSide {
    // Runs `check` on a terminal platform whose installation directory is `installation`, in a
    // child process on a new 80 x 25 pseudo-terminal; the test types on the pseudo-terminal's
    // other side and reads all that the platform shows there, so that it never waits for a reader.
    static Broken keeps(const Check& check, const fs::path& installation) {
        int master = -1, terminal = -1, report[2];
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0 || ::pipe(report) != 0)
            return {"no pseudo-terminal"};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            ::setsid();
            ::dup2(terminal, STDIN_FILENO);
            ::dup2(terminal, STDOUT_FILENO);
            ::close(terminal);
            ::setenv("TERM", "xterm-256color", 1);
            Broken broken;
            try {
                TerminalPlatform platform("cardstation", installation);
                check(
                    platform,
                    [&](const std::vector<std::string>& keys) {
                        std::string bytes;
                        for (const std::string& key : keys) bytes += key;
                        if (::write(master, bytes.data(), bytes.size()) !=
                            static_cast<ssize_t>(bytes.size()))
                            broken.push_back("the keys could not be typed");
                    },
                    broken);
            } catch (const std::exception& failure) {
                broken.push_back(std::string("escaped: ") + failure.what());
            }
            std::string said = "checked\n";
            for (const std::string& line : broken) said += line + "\n";
            [[maybe_unused]] const ssize_t sent = ::write(report[1], said.data(), said.size());
            ::_exit(0);
        }
        ::close(terminal);
        ::close(report[1]);
        // Everything the child shows, until its side of the terminal closes as it ends.
        testing::read_until(master, [](const std::string&) { return false; });
        const std::string said =
            testing::read_until(report[0], [](const std::string&) { return false; });
        ::close(master);
        ::close(report[0]);
        if (::waitpid(child, nullptr, WNOHANG) == 0) {
            ::kill(child, SIGKILL);  // stuck past the deadline: the report says so
            ::waitpid(child, nullptr, 0);
        }
        if (!said.starts_with("checked\n")) return {"the child ended without a report: " + said};
        Broken broken;
        std::istringstream lines(said.substr(8));
        for (std::string line; std::getline(lines, line);) broken.push_back(line);
        return broken;
    }
};

template <typename Side>
class PlatformContract : public ::testing::Test {
  protected:
    void expect_kept(const Check& check) { expect_kept(check, fs::canonical(home.path())); }
    void expect_kept(const Check& check, const fs::path& installation) {
        EXPECT_EQ(Side::keeps(check, installation), Broken{});
    }

    testing::ScratchDirectory home;
};

using Sides = ::testing::Types<TerminalSide, FakeSide>;
class SideNames {
  public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, TerminalSide> ? "TerminalPlatform" : "FakePlatform";
    }
};
TYPED_TEST_SUITE(PlatformContract, Sides, SideNames);

TYPED_TEST(PlatformContract, WaitsReturnAndASleepLastsItsTimeOnTheMonotonicClock) {
    this->expect_kept([](Platform& platform, const Keyboard&, Broken& broken) {
        const double start = platform.monotonic_seconds();
        platform.wait(0);  // a wait of no time still returns
        platform.wait(0.05, false);
        const double slept_from = platform.monotonic_seconds();
        PROMISE(slept_from >= start);
        platform.sleep(0.05);
        PROMISE(platform.monotonic_seconds() - slept_from >= 0.05);
    });
}

TYPED_TEST(PlatformContract, EachKeyIsReadOnceAndTheSecondOfABurstSaysSo) {
    this->expect_kept([](Platform& platform, const Keyboard& type, Broken& broken) {
        PROMISE(platform.read_key_now().empty());  // nothing typed: no key, and no wait
        type({"a"});
        PROMISE(next_key_within_patience(platform) == "a");
        PROMISE(!platform.key_came_in_burst());
        PROMISE(platform.read_key_now().empty());
        type({"b", "c"});
        PROMISE(next_key_within_patience(platform) == "b");
        PROMISE(!platform.key_came_in_burst());
        PROMISE(next_key_within_patience(platform) == "c");
        PROMISE(platform.key_came_in_burst());
    });
}

TYPED_TEST(PlatformContract, AWatchedSourceIsPumpedWhenItHasSomethingAndNotOnceRemoved) {
    this->expect_kept([](Platform& platform, const Keyboard&, Broken& broken) {
        PipeSource source(platform);
        platform.add_source(source);
        source.send_a_byte();
        const double until = platform.monotonic_seconds() + testing::patience;
        while (source.pumped == 0 && platform.monotonic_seconds() < until) platform.wait(1.0);
        PROMISE(source.pumped == 1);
        platform.remove_source(source);
        source.send_a_byte();
        platform.sleep(0.05);
        PROMISE(source.pumped == 1);
    });
}

TYPED_TEST(PlatformContract, ATonePlaysAfterTheOneBeforeItHasEnded) {
    this->expect_kept([](Platform& platform, const Keyboard&, Broken& broken) {
        constexpr int silent = 32766;  // above hearing: the terminal's bell stays quiet too
        const double start = platform.monotonic_seconds();
        platform.play_tone(silent, 2);
        // Playing until its time is up, however late this look comes.
        PROMISE(platform.tone_playing() ||
                platform.monotonic_seconds() - start >= 2 * Platform::seconds_per_tick);
        platform.play_tone(silent, 1);
        PROMISE(platform.monotonic_seconds() - start >= 2 * Platform::seconds_per_tick);
        platform.sleep(Platform::seconds_per_tick);
        PROMISE(!platform.tone_playing());
    });
}

TYPED_TEST(PlatformContract, TheInstallationDirectoryIsEnteredAndLeft) {
    this->expect_kept([home = fs::canonical(this->home.path())](Platform& platform, const Keyboard&,
                                                                Broken& broken) {
        platform.enter_installation_directory();
        PROMISE(platform.current_directory() == home);
        PROMISE(platform.file_path("CARTES.DAT") == home / "CARTES.DAT");
        platform.leave_installation_directory();
        PROMISE(platform.current_directory() == "/");
    });
}

TYPED_TEST(PlatformContract, AnInstallationDirectoryThatCannotBeEnteredIsAnErrorAndNoMove) {
    this->expect_kept(
        [](Platform& platform, const Keyboard&, Broken& broken) {
            platform.leave_installation_directory();
            PROMISE(testing::raised_code([&] { platform.enter_installation_directory(); }) ==
                    error::file_not_found);
            PROMISE(platform.current_directory() == "/");
        },
        this->home / "missing");
}

}  // namespace
}  // namespace station
