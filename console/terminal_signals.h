// The signals the terminal platform acts on, so that no signal ends the station with the terminal
// left raw or the reader's line left as the station set it.
//
// Ctrl+Z (SIGTSTP) comes to the wait too, which gives the terminal back to the shell before the
// program stops and takes it again when it goes on. A resize, and every signal that would end
// the program (SIGTERM, SIGHUP, SIGINT, SIGPIPE,
// SIGUSR1, SIGALRM and the rest whose default is to end it), only writes its number to a pipe
// that the platform's one wait watches: the wait ends the program, which unwinds normally, so
// files and the serial line are closed by their owners and the terminal is restored. A station
// that does not come to a wait in time (stuck in a blocking call or a long loop) is ended all the
// same: the first ending signal starts a short watchdog alarm, and should the program still run
// when it rings, its handler restores the terminal and the line and leaves with the status the
// program would have had. Nothing is ever half written by that: the handler runs between calls of
// the program, and a file being replaced is replaced by a rename.
//
// Nothing on that way out waits on the terminal: the reset is written without blocking and the
// settings are put back at once (console/terminal_settings.h), so a terminal that takes no output
// (suspended, or a pseudo-terminal nobody reads) cannot keep the program from ending.
//
// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGSYS, SIGTRAP) and the signals meant to
// leave a core (SIGQUIT from Ctrl+\, SIGXCPU) cannot unwind: the handler restores what it safely
// can (the terminal, the line, and removes the line's lock file) and lets the signal end the
// program. SIGXFSZ is ignored: a write past the file-size limit
// then fails with EFBIG, which the station reports as a full disk.
#pragma once

#include <string_view>
#include <vector>

namespace station {

// For a program that watches its ending signals itself (the reader simulator): a crash, or a
// signal meant to leave a core, puts back every changed terminal's settings and removes the
// leftover files (base/leftover_files.h) before the signal ends the program.
void restore_terminals_on_crash();

class TerminalSignals {
  public:
    // How long the program has after an ending signal to end by itself.
    static constexpr double ending_grace_seconds = 0.5;

    // Installs the handlers; there is one set for the whole process, so one object at a time.
    TerminalSignals();
    // Puts back the handlers that were there before.
    ~TerminalSignals();
    TerminalSignals(const TerminalSignals&) = delete;
    TerminalSignals& operator=(const TerminalSignals&) = delete;

    // The pipe's end to watch for readability.
    int descriptor() const { return read_end_; }
    // The signals that came since the last call, in order.
    std::vector<int> take();

    // Whether a signal that take() gives ends the program (all but a resize and Ctrl+Z's
    // SIGTSTP do).
    static bool is_ending(int signal);
    // Stops the program as SIGTSTP would have, until it is continued (SIGCONT). Nothing happens
    // where no shell could continue it (a process group that job control has left behind).
    static void stop_the_program();

    // What a crash or the watchdog writes to the terminal `fd` (attributes off, cursor shown and
    // below the station's rows) before every changed terminal's settings are put back. Until then
    // they leave the terminal's text alone.
    static void set_terminal_restore(int fd, std::string_view bytes);
    static void clear_terminal_restore();

  private:
    int read_end_ = -1;
    int write_end_ = -1;
};

}  // namespace station
