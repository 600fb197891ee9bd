// cardreader-sim's end of the reader line: a new pseudo-terminal whose other side the station
// opens, or a serial device. Both are put in raw mode, so every byte passes as it is; a device
// gets its own settings back when the simulator is done with it.
#pragma once

#include <stdexcept>
#include <string>

#include "console/terminal_settings.h"

namespace station {

class LineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SimLine {
  public:
    // A new pseudo-terminal. The simulator keeps its own descriptor of the station's side open,
    // so the station closing and reopening it is no hang-up here.
    static SimLine open_pseudo_terminal();
    // A serial device at 1200 baud, 8 data bits, no parity, 2 stop bits, locked with flock.
    static SimLine open_device(const std::string& path);

    SimLine(SimLine&& other) noexcept;
    SimLine& operator=(SimLine&&) = delete;
    ~SimLine();

    int descriptor() const { return fd_; }
    // The path the station opens.
    const std::string& path() const { return path_; }
    bool is_device() const { return is_device_; }
    // On a device, the modem-control lines the station takes as "reader ready" (DTR and RTS);
    // a pseudo-terminal has none.
    void signal_ready(bool ready);
    // A device that hung up: given back, closed and opened again; false while it cannot be
    // opened.
    bool reopen_device();

  private:
    SimLine(int fd, int keep_fd, std::string path, bool is_device, TerminalSettings settings)
        : fd_(fd),
          keep_fd_(keep_fd),
          path_(std::move(path)),
          is_device_(is_device),
          settings_(std::move(settings)) {}

    int fd_;
    int keep_fd_;  // the pseudo-terminal's other side, or -1
    std::string path_;
    bool is_device_;
    TerminalSettings settings_;  // of the device, as the simulator found it
};

}  // namespace station
