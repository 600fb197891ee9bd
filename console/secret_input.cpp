#include "console/secret_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "console/ending_signals.h"
#include "console/write_all.h"

namespace station {

namespace {

// What a signal handler needs to give the terminal its echo back before the program dies; only
// set while a secret is being typed.
int echoing_terminal = -1;
termios echoing_settings{};

// Every signal that ends a program by default.
constexpr auto interrupting_signals = [] {
    std::array<int, ending_signals.size() + core_signals.size()> all{};
    std::copy(core_signals.begin(), core_signals.end(),
              std::copy(ending_signals.begin(), ending_signals.end(), all.begin()));
    return all;
}();

extern "C" void restore_echo_and_die(int signal_number) {
    ::tcsetattr(echoing_terminal, TCSANOW, &echoing_settings);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd, &saved_) != 0) {
            fd_ = -1;
            return;
        }
        echoing_terminal = fd;
        echoing_settings = saved_;
        struct sigaction handler {};
        handler.sa_handler = restore_echo_and_die;
        for (std::size_t i = 0; i < interrupting_signals.size(); ++i)
            ::sigaction(interrupting_signals[i], &handler, &previous_[i]);
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the line end still shows, so that the next text starts below
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        if (fd_ < 0) return;
        ::tcsetattr(fd_, TCSANOW, &saved_);
        for (std::size_t i = 0; i < interrupting_signals.size(); ++i)
            ::sigaction(interrupting_signals[i], &previous_[i], nullptr);
        echoing_terminal = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios saved_{};
    std::array<struct sigaction, interrupting_signals.size()> previous_{};
};

}  // namespace

std::optional<std::string> read_secret_line(int terminal_fd, int prompt_fd,
                                            std::string_view prompt) {
    EchoOff quiet(terminal_fd);
    // A prompt that cannot be shown does not stop the reading.
    write_all(prompt_fd, prompt);
    std::string line;
    for (;;) {
        char c;
        const ssize_t count = ::read(terminal_fd, &c, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace station
