#include "console/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace station {

namespace {

constexpr std::array noted_signals = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};
constexpr std::array crash_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGQUIT};

// What the handlers read. A handler runs between any two instructions of the program, so these
// are the process's own, set up before the handlers are installed.
volatile sig_atomic_t pipe_write_end = -1;

struct CrashRestore {
    int fd = -1;
    termios modes{};
    char bytes[512]{};
    std::size_t length = 0;
};
CrashRestore crash_restore;
volatile sig_atomic_t crash_restore_ready = 0;

std::array<struct sigaction, noted_signals.size() + crash_signals.size()> previous_actions;

extern "C" void note_signal(int signal_number) {
    const int saved_errno = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    if (pipe_write_end >= 0 && write(pipe_write_end, &byte, 1) < 0) {
        // A full pipe already holds enough to wake the wait.
    }
    errno = saved_errno;
}

// Only async-signal-safe calls: write and tcsetattr. The handler was reset on entry, so raising
// the signal again ends the program as the signal would have.
extern "C" void restore_screen_and_die(int signal_number) {
    if (crash_restore_ready) {
        if (write(crash_restore.fd, crash_restore.bytes, crash_restore.length) < 0) {
            // Nothing more can be done for the terminal.
        }
        tcsetattr(crash_restore.fd, TCSANOW, &crash_restore.modes);
    }
    raise(signal_number);
}

}  // namespace

TerminalSignals::TerminalSignals() {
    if (pipe_write_end != -1) throw std::logic_error("the terminal signals are already taken");
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    read_end_ = ends[0];
    write_end_ = ends[1];
    pipe_write_end = write_end_;

    struct sigaction note {};
    note.sa_handler = note_signal;
    sigemptyset(&note.sa_mask);
    // Other calls carry on after a resize; the wait's poll returns on any signal all the same.
    note.sa_flags = SA_RESTART;
    struct sigaction crash {};
    crash.sa_handler = restore_screen_and_die;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND | SA_NODEFER;

    std::size_t slot = 0;
    for (int s : noted_signals) sigaction(s, &note, &previous_actions[slot++]);
    for (int s : crash_signals) sigaction(s, &crash, &previous_actions[slot++]);
}

TerminalSignals::~TerminalSignals() {
    std::size_t slot = 0;
    for (int s : noted_signals) sigaction(s, &previous_actions[slot++], nullptr);
    for (int s : crash_signals) sigaction(s, &previous_actions[slot++], nullptr);
    clear_crash_restore();
    pipe_write_end = -1;
    close(read_end_);
    close(write_end_);
}

std::vector<int> TerminalSignals::take() {
    std::vector<int> signals;
    unsigned char bytes[64];
    for (;;) {
        const ssize_t count = read(read_end_, bytes, sizeof bytes);
        if (count <= 0) break;
        signals.insert(signals.end(), bytes, bytes + count);
    }
    return signals;
}

bool TerminalSignals::is_ending(int signal_number) {
    return signal_number == SIGTERM || signal_number == SIGHUP || signal_number == SIGINT;
}

void TerminalSignals::set_crash_restore(int fd, const termios& modes, std::string_view bytes) {
    crash_restore_ready = 0;
    crash_restore.fd = fd;
    crash_restore.modes = modes;
    crash_restore.length = std::min(bytes.size(), sizeof crash_restore.bytes);
    std::memcpy(crash_restore.bytes, bytes.data(), crash_restore.length);
    crash_restore_ready = 1;
}

void TerminalSignals::clear_crash_restore() {
    crash_restore_ready = 0;
}

}  // namespace station
