// The signals the terminal platform acts on. A handler only writes the signal's number to a pipe
// that the platform's one wait watches, so a resize or an ending signal (SIGTERM, SIGHUP, SIGINT)
// is acted on there, also when it came while the station was busy, and the program unwinds
// normally: files and the serial line are closed by their owners, the terminal is restored.
//
// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, and SIGQUIT from Ctrl+\) cannot unwind: its
// handler restores what it safely can of the terminal and lets the signal end the program.
#pragma once

#include <termios.h>

#include <string_view>
#include <vector>

namespace station {

class TerminalSignals {
  public:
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

    static bool is_ending(int signal);

    // What a crash leaves the terminal in: `bytes` are written to `fd` (attributes off, cursor
    // shown and below the station's rows) and `modes` are set back. Until then a crash leaves
    // the terminal alone.
    static void set_crash_restore(int fd, const termios& modes, std::string_view bytes);
    static void clear_crash_restore();

  private:
    int read_end_ = -1;
    int write_end_ = -1;
};

}  // namespace station
