#include "console/secret_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/write_all.h"
#include "console/ending_signals.h"
#include "console/terminal_settings.h"

namespace station {

namespace {

// Every signal that ends a program by default.
constexpr auto interrupting_signals = [] {
    std::array<int, ending_signals.size() + core_signals.size()> all{};
    std::copy(core_signals.begin(), core_signals.end(),
              std::copy(ending_signals.begin(), ending_signals.end(), all.begin()));
    return all;
}();

extern "C" void restore_echo_and_die(int signal_number) {
    restore_changed_terminals();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

class EchoOff {
  public:
    explicit EchoOff(int fd) : settings_(fd) {
        const std::optional<termios> echoing = settings_.read();
        if (!echoing) return;
        struct sigaction handler {};
        handler.sa_handler = restore_echo_and_die;
        for (std::size_t i = 0; i < interrupting_signals.size(); ++i)
            ::sigaction(interrupting_signals[i], &handler, &previous_[i]);
        handlers_set_ = true;
        termios quiet = *echoing;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the line end still shows, so that the next text starts below
        // What was typed before the prompt, echoed, is no part of the secret.
        ::tcflush(fd, TCIFLUSH);
        settings_.change(quiet);
    }
    ~EchoOff() {
        settings_.restore();
        if (!handlers_set_) return;
        for (std::size_t i = 0; i < interrupting_signals.size(); ++i)
            ::sigaction(interrupting_signals[i], &previous_[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    TerminalSettings settings_;
    bool handlers_set_ = false;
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
