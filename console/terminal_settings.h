// The settings of a terminal device that a program changes (the station's own terminal, the
// reader's line, the simulator's device), kept as the program found them from its first change on
// and put back on every way out: by restore() or the destructor when the device is given back or
// the program ends, and by restore_changed_terminals() from a signal handler, for a crash or an
// ending signal the program could not act on in time.
//
// Putting back never waits for output to drain: a terminal that takes no output (suspended by
// XOFF, a pseudo-terminal whose other side nobody reads) cannot hold up the end.
#pragma once

#include <termios.h>

#include <optional>

namespace station {

class TerminalSettings {
  public:
    // For the terminal device `fd` (-1: none); nothing is read or changed yet.
    explicit TerminalSettings(int fd = -1) : fd_(fd) {}
    // Puts back what the first change found.
    ~TerminalSettings() { restore(); }
    TerminalSettings(TerminalSettings&& other) noexcept;
    // Puts back this device's settings, then takes over the other's.
    TerminalSettings& operator=(TerminalSettings&& other) noexcept;
    TerminalSettings(const TerminalSettings&) = delete;
    TerminalSettings& operator=(const TerminalSettings&) = delete;

    // The settings the device has now; nothing (errno says why) when they cannot be read: no
    // terminal, or a serial port without hardware behind it.
    std::optional<termios> read() const;
    // Keeps the settings the device has now, unless it holds some already: before a change made
    // by other means (a screen library). False (errno) when they cannot be read.
    bool save();
    // Sets `wanted` at once, after keeping what the device had. Gives the settings read back
    // after the change, which a device may have taken only in part; nothing (errno) when they
    // cannot be read or the device refused them all. A change refused in part is still put back.
    std::optional<termios> change(const termios& wanted);
    // Puts the kept settings back at once and forgets them; nothing happens when none are kept.
    void restore() noexcept;
    // Forgets the kept settings without putting them back: for a device that goes away with the
    // program, such as a pseudo-terminal it made.
    void forget() noexcept;

  private:
    int fd_;
    termios saved_{};
    bool kept_ = false;
    int slot_ = -1;  // in the table that restore_changed_terminals() reads, when one was free
};

// Puts back the kept settings of every device, at once; only calls that are safe in a signal
// handler, which may run between any two instructions of the program.
void restore_changed_terminals() noexcept;

}  // namespace station
