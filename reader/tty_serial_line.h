// The reader line on a real serial device (or a pseudo-terminal, as the reader simulator serves
// it): COM1 is the device named by CARDSTATION_COM1 (default /dev/ttyS0), COM2 the one named by
// CARDSTATION_COM2 (default /dev/ttyS1). While the line is open the platform's wait watches the
// device and takes what arrives into the receive buffer.
//
// CARDSTATION_HANDSHAKE says how the reader signals ready: unset or "modem", on DSR and CTS, as
// the reader's own cable does; "none", a line without handshake lines (a three-wire cable, many
// USB adapters), which is never waited for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/files.h"
#include "console/platform.h"
#include "console/terminal_settings.h"
#include "reader/port_lock.h"
#include "reader/receive_buffer.h"
#include "reader/serial_line.h"

namespace station {

class TtySerialLine final : public SerialLine, public InputSource {
  public:
    explicit TtySerialLine(Platform& platform) : platform_(platform) {}
    ~TtySerialLine() override { close(); }
    TtySerialLine(const TtySerialLine&) = delete;
    TtySerialLine& operator=(const TtySerialLine&) = delete;

    // Opens the device of `port` at 1200 baud, 8 data bits, no parity, 2 stop bits, raw, without
    // flow control, and takes it for this station alone: its lock file (reader/port_lock.h) for
    // the programs that go by those, and flock for those that go by that. Error 53 when the
    // device is missing or is a port name without a port behind it, 75 when access is refused,
    // 55 (" FICHIER DEJA OUVERT ") when another program has it (its lock file or flock) or it is
    // the station's own terminal, 64 when it is not a serial device or CARDSTATION_HANDSHAKE has
    // no known value, 57 when it refuses the settings, 24 when the reader does not signal ready
    // (DSR or CTS) within 10 ms. Where no lock file can be made (a lock directory this account
    // may not write), the line opens with flock alone, and the system log says so once.
    void open(int port) override;
    // Gives the device back with the settings it had before, and its lock file.
    void close() override;
    bool is_open() const override { return device_.is_open(); }
    std::string device_of(int port) const override { return device_name(port); }
    // Error 24 when CTS and DSR are not both up within 1000 ms (unless the line has no handshake)
    // or the device takes no byte for 1000 ms, 57 when the device has gone away, 52 when the line
    // is not open.
    void write(std::string_view bytes) override;
    // Error 69 after an overflow, 57 when the device has gone away or hung up; 0 when not open.
    std::size_t waiting() override;
    // Waits through the platform until `count` bytes have come; errors as for waiting().
    std::string read(std::size_t count) override;

    // Watched by the platform's wait while open and alive.
    int descriptor() const override { return is_open() && !lost_ ? device_.get() : -1; }
    // Takes in all that the device has, without waiting.
    void pump() override;

    // The device for COM1 (`port` 1) or COM2 (`port` 2), and the variable that names it.
    static std::string device_name(int port);
    static const char* device_variable(int port);

  private:
    enum class ModemLines { any, both };  // of DSR and CTS

    static bool handshake_from_environment();
    void take_port_lock();
    void refuse_own_terminal() const;
    void configure();
    void await_modem_lines(ModemLines wanted, double seconds);
    bool modem_lines_up(ModemLines wanted);
    void release_device();
    void check_alive() const;
    // Raises `code` with the device's name and what went wrong, for the system log.
    [[noreturn]] void fail(int code, int system_error = 0, std::string hint = {}) const;

    Platform& platform_;
    std::string name_;    // of the device last opened
    int port_ = 0;        // and its port
    PortLock port_lock_;  // taken before the device is opened, given back after it is closed
    bool told_no_lock_file_ = false;
    FileDescriptor device_;
    TerminalSettings settings_;  // of the device, as the station found them
    bool handshake_ = true;      // whether the reader signals ready on DSR and CTS
    bool lost_ = false;
    int lost_because_ = 0;  // the errno that lost it; 0 for a hang-up
    ReceiveBuffer buffer_;
};

}  // namespace station
