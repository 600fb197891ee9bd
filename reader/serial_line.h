// The reader line as the station sees it: COM1 or COM2 at 1200 baud, 8 data bits, no parity, two
// stop bits, with a receive buffer that the platform's wait keeps filled in the background. The
// station runs on a real serial device; the test harness puts a simulated reader in its place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace station {

class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // Opens COM1 or COM2 (`port` 1 or 2) with the fixed settings. Error 24 when the reader does not
    // signal ready within the open wait; file errors for a missing, refused or busy device.
    virtual void open(int port) = 0;
    // The device of COM1 or COM2 as configured, for the records that name the station's port;
    // empty for a line that has none.
    virtual std::string device_of(int /*port*/) const { return {}; }
    // Closes the line; does nothing when it is not open.
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // Sends the bytes as they are. Error 24 when the reader does not signal clear-to-send and
    // data-set-ready within 1000 ms.
    virtual void write(std::string_view bytes) = 0;
    // Received bytes not yet read. Error 69 once more than the buffer holds has come in unread;
    // error 57 when the device has gone away.
    virtual std::size_t waiting() = 0;
    // The next `count` received bytes in arrival order; waits without limit for any not yet there.
    virtual std::string read(std::size_t count) = 0;
};

}  // namespace station
