// The station on a terminal that is not UTF-8: a VT100 in the C locale, on a pseudo-terminal of
// the test's own, whose every byte the test reads. Nothing above 127 may reach it, and the frame
// comes through the terminal's line-drawing set.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "tests/e2e/station_e2e.h"

namespace station::e2e {
namespace {

// The station on a new pseudo-terminal of 80 x 25, with everything it writes kept.
class RawTerminal {
  public:
    explicit RawTerminal(const std::string& command) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        pid_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~RawTerminal() {
        if (pid_ > 0 && !ended_) end_child(pid_, SIGTERM);
        if (terminal_ >= 0) ::close(terminal_);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool started() const { return pid_ > 0; }
    void type(const std::string& keys) {
        ASSERT_EQ(::write(terminal_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Reads until what was written since the last wait holds `text`; false at the deadline or at
    // the program's end.
    bool wait_for(const std::string& text) {
        return poll_until(patience,
                          [&] {
                              read_some();
                              const bool found = output_.find(text, since_) != std::string::npos;
                              if (found) since_ = output_.size();
                              return found || closed_;
                          }) &&
               !closed_;
    }
    // Waits for the program's end, reading all it writes; its exit status, or -1.
    int wait_for_exit() {
        poll_until(patience, [&] {
            read_some();
            return closed_;
        });
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& output() const { return output_; }

  private:
    void read_some() {
        pollfd look{terminal_, POLLIN, 0};
        while (!closed_ && ::poll(&look, 1, 20) > 0) {
            char chunk[4096];
            const ssize_t count = ::read(terminal_, chunk, sizeof chunk);
            if (count <= 0) {
                closed_ = true;  // EIO once the station's side has closed
                break;
            }
            output_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    int terminal_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    bool closed_ = false;
    std::string output_;
    std::size_t since_ = 0;
};

// Bytes as C escapes, for failure messages.
std::string printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out;
}

TEST_F(StationE2E, ACLocaleVt100GetsNoByteAbove127AndItsLineDrawingSet) {
    set_up_home();
    start_reader();
    RawTerminal vt100("exec " + station_command("", first_port, "LANG=C LC_ALL=C TERM=vt100"));
    ASSERT_TRUE(vt100.started());
    ASSERT_TRUE(vt100.wait_for("ACCES")) << printable(vt100.output());
    vt100.type(access_code);
    ASSERT_TRUE(vt100.wait_for("TOUCHE")) << printable(vt100.output());
    vt100.type("\r");
    ASSERT_TRUE(vt100.wait_for("IMPERATIVEMENT")) << printable(vt100.output());
    vt100.type("\r");  // the notice closes, the main screen is back, and Q quits
    vt100.type("q");
    EXPECT_EQ(vt100.wait_for_exit(), 0);

    const std::string& bytes = vt100.output();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_LT(static_cast<unsigned char>(bytes[i]), 0x80)
            << "at " << i << ": " << printable(bytes.substr(i > 40 ? i - 40 : 0, 80));
    // The frame's top left corner and its line, ┌──, in the line-drawing set.
    const std::string enter_line_drawing = run("tput -T vt100 smacs");
    ASSERT_FALSE(enter_line_drawing.empty());
    EXPECT_NE(bytes.find(enter_line_drawing + "lqqqqqqqq"), std::string::npos) << printable(bytes);
}

}  // namespace
}  // namespace station::e2e
