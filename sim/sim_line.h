// cardreader-sim's end of the reader line: a new pseudo-terminal whose other side the station
// opens, or a serial device. Both are put in raw mode, so every byte passes as it is; a device
// gets its own settings back when the simulator is done with it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "console/terminal_settings.h"
#include "reader/port_lock.h"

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
    // A serial device at 1200 baud, 8 data bits, no parity, 2 stop bits, taken as the station
    // takes its line: its lock file (reader/port_lock.h) and flock. Refused when another
    // program has it.
    static SimLine open_device(const std::string& path);

    SimLine(SimLine&& other) noexcept;
    SimLine& operator=(SimLine&&) = delete;
    ~SimLine();

    int descriptor() const { return fd_; }
    // The path the station opens.
    const std::string& path() const { return path_; }
    bool is_device() const { return is_device_; }
    // A device that is another program's pseudo-terminal: once it hangs up, its number may go
    // to any new terminal, which must never be taken for the line.
    bool is_pseudo_terminal() const { return is_pseudo_terminal_; }
    // On a device, the modem-control lines the station takes as "reader ready" (DTR and RTS);
    // a pseudo-terminal has none.
    void signal_ready(bool ready);
    // A device that hung up: given back, closed and opened again, when its path leads to the
    // same device (an adapter plugged back in); false while it cannot be opened or is another
    // device. `said` tells what is wrong, once each time it changes.
    bool reopen_device(const std::function<void(const std::string&)>& said);

  private:
    // A serial device as opened: its descriptor, its device number, its lock file and the
    // settings it had.
    struct Device {
        int fd = -1;
        dev_t number = 0;
        PortLock lock;
        TerminalSettings settings;
    };
    static Device open_serial_device(const std::string& path);
    SimLine(int fd, int keep_fd, std::string path, bool is_device, TerminalSettings settings)
        : fd_(fd),
          keep_fd_(keep_fd),
          path_(std::move(path)),
          is_device_(is_device),
          settings_(std::move(settings)) {}
    void take(Device device);

    int fd_;
    int keep_fd_;  // the pseudo-terminal's other side, or -1
    std::string path_;
    bool is_device_;
    bool is_pseudo_terminal_ = false;
    dev_t number_ = 0;  // of the device first opened, the only one opened again
    std::string last_said_;
    PortLock lock_;
    TerminalSettings settings_;  // of the device, as the simulator found it
};

}  // namespace station
