#include "reader/line_settings.h"

#include <termios.h>

#include "console/terminal_settings.h"
#include "reader/protocol.h"

namespace station {

namespace {

// The settings that matter to the reader; a driver may keep other control bits of its own.
bool same_line_settings(const termios& wanted, const termios& got) {
    constexpr tcflag_t control = CSIZE | CSTOPB | PARENB | CRTSCTS | CLOCAL | CREAD;
    return wanted.c_iflag == got.c_iflag && wanted.c_oflag == got.c_oflag &&
           wanted.c_lflag == got.c_lflag && (wanted.c_cflag & control) == (got.c_cflag & control) &&
           cfgetispeed(&wanted) == cfgetispeed(&got) && cfgetospeed(&wanted) == cfgetospeed(&got) &&
           wanted.c_cc[VMIN] == got.c_cc[VMIN] && wanted.c_cc[VTIME] == got.c_cc[VTIME];
}

}  // namespace

LineSetup set_reader_line(TerminalSettings& line) {
    const std::optional<termios> before = line.read();
    if (!before) return LineSetup::unreadable;
    termios wanted = *before;
    cfmakeraw(&wanted);
    wanted.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    wanted.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CRTSCTS);
    wanted.c_cflag |= CS8 | CSTOPB | CREAD | CLOCAL;
    // One byte at least per read, so that a read with nothing there says EAGAIN on a
    // non-blocking descriptor, and a read of nothing means the device hung up.
    wanted.c_cc[VMIN] = 1;
    wanted.c_cc[VTIME] = 0;
    static_assert(protocol::baud == 1200, "the speed below is the protocol's");
    cfsetispeed(&wanted, B1200);
    cfsetospeed(&wanted, B1200);
    const std::optional<termios> got = line.change(wanted);
    if (!got) return LineSetup::refused;
    return same_line_settings(wanted, *got) ? LineSetup::done : LineSetup::not_taken;
}

}  // namespace station
