#include "tests/e2e/tmux_window.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace station::e2e {

std::string run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string out;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        throw std::runtime_error("not installed (tmux, ps: packages tmux, procps): " + command);
    if (status != 0)
        throw std::runtime_error("failed (" + std::to_string(status) + "): " + command);
    return out;
}

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

pid_t spawn_shell(const std::string& command, int standard_output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (standard_output >= 0) posix_spawn_file_actions_adddup2(&actions, standard_output, 1);
    const char* const arguments[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int failed =
        ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start: " + command);
    return pid;
}

void end_child(pid_t pid, int signal) {
    ::kill(pid, signal);
    if (poll_until(10, [&] { return ::waitpid(pid, nullptr, WNOHANG) != 0; })) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

static std::string unique_socket() {
    static std::atomic<int> counter{0};
    return "cardstation-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

TmuxWindow::TmuxWindow(const std::string& command, int columns, int rows)
    : socket_(unique_socket()) {
    // The options in the same command as the window: a program that ends at once must still
    // leave its window and its status behind.
    tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " " + shell_quote("exec " + command) +
         " \\; set-option -g remain-on-exit on \\; set-option -g status off");
}

TmuxWindow::~TmuxWindow() {
    try {
        tmux("kill-server");
    } catch (...) {
    }
    // tmux leaves its socket behind; a test run would leave one for every window.
    const char* directory = std::getenv("TMUX_TMPDIR");
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(directory && *directory ? directory : "/tmp") /
                                ("tmux-" + std::to_string(getuid())) / socket_,
                            ignored);
}

std::string TmuxWindow::tmux(const std::string& arguments) {
    return run("LC_ALL=C.UTF-8 tmux -L " + socket_ + " " + arguments + " 2>&1");
}

void TmuxWindow::type(const std::string& text) {
    tmux("send-keys -l " + shell_quote(text));
}

void TmuxWindow::press(const std::string& key_name) {
    tmux("send-keys " + key_name);
}

void TmuxWindow::resize(int columns, int rows) {
    tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::vector<std::string> TmuxWindow::capture(bool colours) {
    std::istringstream in(tmux(colours ? "capture-pane -p -e" : "capture-pane -p"));
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    last_ = rows;
    return rows;
}

bool TmuxWindow::wait_for(const std::string& text, double seconds) {
    return poll_until(seconds, [&] {
        for (const std::string& row : capture())
            if (row.find(text) != std::string::npos) return true;
        return false;
    });
}

// Whether `line` holds `text` from `column` on; columns count characters, not bytes. tmux leaves
// out the blanks at the end of a row: past its end the row holds blanks.
static bool row_starts_with(const std::string& line, const std::string& text, int column) {
    std::size_t pos = 0;
    for (int c = 1; c < column && pos < line.size(); ++c) {
        ++pos;
        while (pos < line.size() && (static_cast<unsigned char>(line[pos]) & 0xC0) == 0x80) ++pos;
    }
    const std::size_t shown = std::min(text.size(), line.size() - pos);
    return line.compare(pos, shown, text, 0, shown) == 0 &&
           text.find_first_not_of(' ', shown) == std::string::npos;
}

bool TmuxWindow::wait_for_row(int row, const std::string& text, int column, double seconds) {
    return wait_for_rows(row, {text}, column, seconds);
}

bool TmuxWindow::wait_for_rows(int first_row, const std::vector<std::string>& texts, int column,
                               double seconds) {
    return poll_until(seconds, [&] {
        const auto rows = capture();
        const auto first = static_cast<std::size_t>(first_row - 1);
        if (first_row < 1 || first + texts.size() > rows.size()) return false;
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (!row_starts_with(rows[first + i], texts[i], column)) return false;
        return true;
    });
}

int TmuxWindow::wait_for_exit(double seconds) {
    std::string status;
    const bool ended = poll_until(seconds, [&] {
        status = tmux("display-message -p '#{pane_dead} #{pane_dead_status}'");
        // pane_dead comes a moment before its status: wait for both.
        if (status.size() > 2 && status.rfind("1 ", 0) == 0 && std::isdigit(status[2])) return true;
        // Now and then the tmux server misses its pane's SIGCHLD and would leave the ended program
        // unreaped, without a status, for good: another SIGCHLD makes it look again.
        if (status.rfind("1 ", 0) == 0) ::kill(server_pid(), SIGCHLD);
        return false;
    });
    capture();
    if (!ended) {
        // Say where the program is stuck, for the failure message.
        const std::string pid = std::to_string(this->pid());
        last_.push_back("still running: " + run("ps -o pid,stat,wchan:32,args --ppid " + pid +
                                                " -p " + pid + " || true"));
    }
    return ended ? std::stoi(status.substr(2)) : -1;
}

// A number that tmux shows, as a number.
int TmuxWindow::number(const std::string& format) {
    return std::stoi(tmux("display-message -p '" + format + "'"));
}

int TmuxWindow::pid() {
    return number("#{pane_pid}");
}

int TmuxWindow::server_pid() {
    return number("#{pid}");
}

bool TmuxWindow::wait_for_end(double seconds) {
    const bool ended = poll_until(
        seconds, [&] { return tmux("display-message -p '#{pane_dead}'").rfind("1", 0) == 0; });
    capture();
    return ended;
}

std::string TmuxWindow::last_screen() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < last_.size(); ++i)
        out << (i + 1 < 10 ? " " : "") << i + 1 << "|" << last_[i] << "\n";
    return out.str();
}

}  // namespace station::e2e
