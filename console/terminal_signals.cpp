#include "console/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "base/leftover_files.h"
#include "console/ending_signals.h"
#include "console/terminal_settings.h"

namespace station {

namespace {

// What the handlers read. A handler runs between any two instructions of the program, so these
// are the process's own, set up before the handlers are installed.
volatile sig_atomic_t pipe_write_end = -1;
// The first ending signal, once one has come.
volatile sig_atomic_t ending_signal = 0;
timer_t watchdog{};

struct TerminalReset {
    int fd = -1;
    char bytes[512]{};
    std::size_t length = 0;
};
TerminalReset terminal_reset;
volatile sig_atomic_t terminal_reset_ready = 0;

std::array<struct sigaction, NSIG> previous_actions;
std::vector<int> installed;

// Writes what the terminal takes at once and no more: a terminal that takes no output would
// otherwise hold the handler, and the program, for as long as it likes. The descriptor's status
// flags are shared with whoever else has the terminal open (the shell), so they are put back.
void write_without_waiting(int fd, const char* bytes, std::size_t length) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
    if (write(fd, bytes, length) < 0) {
        // Nothing more can be done for the terminal.
    }
    fcntl(fd, F_SETFL, flags);
}

// Only async-signal-safe calls: fcntl, write, tcsetattr and unlink.
void restore_terminal_and_line() {
    if (terminal_reset_ready)
        write_without_waiting(terminal_reset.fd, terminal_reset.bytes, terminal_reset.length);
    restore_changed_terminals();
    remove_leftover_files();  // the line's lock file
}

void start_watchdog() {
    itimerspec ring{};
    ring.it_value.tv_nsec = static_cast<long>(TerminalSignals::ending_grace_seconds * 1e9);
    timer_settime(watchdog, 0, &ring, nullptr);
}

extern "C" void note_signal(int signal_number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    // The watchdog rang and the program is still here: end it from here.
    if (signal_number == SIGALRM && info->si_code == SI_TIMER && ending_signal != 0) {
        restore_terminal_and_line();
        _exit(128 + ending_signal);
    }
    if (TerminalSignals::is_ending(signal_number) && ending_signal == 0) {
        ending_signal = signal_number;
        start_watchdog();
    }
    const auto byte = static_cast<unsigned char>(signal_number);
    if (pipe_write_end >= 0 && write(pipe_write_end, &byte, 1) < 0) {
        // A full pipe already holds enough to wake the wait.
    }
    errno = saved_errno;
}

// The handler was reset on entry, so raising the signal again ends the program as the signal
// would have.
extern "C" void restore_and_die(int signal_number) {
    restore_terminal_and_line();
    raise(signal_number);
}

void install(int signal_number, const struct sigaction& action) {
    if (sigaction(signal_number, &action, &previous_actions[signal_number]) == 0)
        installed.push_back(signal_number);
}

}  // namespace

TerminalSignals::TerminalSignals() {
    if (pipe_write_end != -1) throw std::logic_error("the terminal signals are already taken");
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    read_end_ = ends[0];
    write_end_ = ends[1];
    sigevent ringing{};
    ringing.sigev_notify = SIGEV_SIGNAL;
    ringing.sigev_signo = SIGALRM;
    if (timer_create(CLOCK_MONOTONIC, &ringing, &watchdog) != 0) {
        const int failure = errno;
        close(read_end_);
        close(write_end_);
        throw std::system_error(failure, std::generic_category(), "timer_create");
    }
    ending_signal = 0;
    pipe_write_end = write_end_;

    std::vector<int> noted(ending_signals.begin(), ending_signals.end());
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) noted.push_back(s);
    noted.push_back(SIGWINCH);
    noted.push_back(SIGTSTP);

    struct sigaction note {};
    note.sa_sigaction = note_signal;
    // One noted signal at a time: the first ending one is the one that counts.
    sigemptyset(&note.sa_mask);
    for (int s : noted) sigaddset(&note.sa_mask, s);
    // Other calls carry on after a resize; the wait's poll returns on any signal all the same.
    note.sa_flags = SA_RESTART | SA_SIGINFO;
    struct sigaction crash {};
    crash.sa_handler = restore_and_die;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND | SA_NODEFER;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);

    for (int s : noted) install(s, note);
    // A write past the file-size limit then fails with EFBIG, as on a full disk.
    for (int s : core_signals) install(s, s == SIGXFSZ ? ignore : crash);
}

void restore_terminals_on_crash() {
    struct sigaction crash {};
    crash.sa_handler = restore_and_die;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int s : core_signals)
        if (s != SIGXFSZ) sigaction(s, &crash, nullptr);
}

TerminalSignals::~TerminalSignals() {
    // Stopped first: an alarm that rang now would still find this handler.
    timer_delete(watchdog);
    for (int s : installed) sigaction(s, &previous_actions[s], nullptr);
    installed.clear();
    clear_terminal_restore();
    pipe_write_end = -1;
    ending_signal = 0;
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
    return signal_number != SIGWINCH && signal_number != SIGTSTP;
}

void TerminalSignals::stop_the_program() {
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction noting {};
    if (sigaction(SIGTSTP, &stop, &noting) != 0) return;
    raise(SIGTSTP);
    sigaction(SIGTSTP, &noting, nullptr);
}

void TerminalSignals::set_terminal_restore(int fd, std::string_view bytes) {
    terminal_reset_ready = 0;
    terminal_reset.fd = fd;
    terminal_reset.length = std::min(bytes.size(), sizeof terminal_reset.bytes);
    std::copy_n(bytes.data(), terminal_reset.length, terminal_reset.bytes);
    terminal_reset_ready = 1;
}

void TerminalSignals::clear_terminal_restore() {
    terminal_reset_ready = 0;
}

}  // namespace station
