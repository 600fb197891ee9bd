#include "reader/tty_serial_line.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/errors.h"
#include "reader/line_settings.h"
#include "reader/protocol.h"

namespace station {

namespace {

// How often the modem lines are looked at while waiting for them.
constexpr double modem_line_step = 0.002;

constexpr const char* handshake_variable = "CARDSTATION_HANDSHAKE";

// What the log says of a port name with no port behind it: a PC has device names for more serial
// ports than it has ports (/dev/ttyS1 on a PC with one).
constexpr const char* no_port_hint =
    "no serial port answers behind this device name: is it the PC's port (COM1 is often "
    "/dev/ttyS0) or the adapter's (/dev/ttyUSB0)?";

// What the log says of a device name that names nothing: most often a USB adapter unplugged, whose
// names the kernel takes away with it.
constexpr const char* no_device_hint =
    "there is no such device: if it is a USB adapter, it may be unplugged; ls -l "
    "/dev/serial/by-id/ lists the names of the adapters plugged in";

bool is_missing_port(int errno_value) {
    return errno_value == ENXIO || errno_value == ENODEV || errno_value == EIO;
}

int open_error_code(int errno_value) {
    switch (errno_value) {
        case ENOENT:
        case ENODEV:
        case ENXIO:  // a serial port name with no hardware behind it
        case EIO:
            return error::file_not_found;
        case EBUSY:
            return error::file_already_open;
        default:
            return file_error_code(errno_value);
    }
}

// How a new group membership reaches the station: a new log-in, or for the kiosk, whose account
// never logs in, a new start of its unit (CARDSTATION_KIOSK, set by the unit, names it).
std::string how_to_take_it() {
    const char* const kiosk = std::getenv("CARDSTATION_KIOSK");
    if (kiosk && *kiosk) return "restart the kiosk (systemctl restart " + std::string(kiosk) + ")";
    return "log in again";
}

// What to do when the device refuses this account: join the group that owns it, which is dialout
// for the serial ports of most systems. A device of the group root is for root alone: joining
// that group would be the wrong cure.
std::string access_hint(const std::string& device) {
    const passwd* account = ::getpwuid(::geteuid());
    const std::string user = account ? account->pw_name : "the station's account";
    struct stat status {};
    const group* owner = ::stat(device.c_str(), &status) == 0 ? ::getgrgid(status.st_gid) : nullptr;
    if (owner && status.st_gid == 0)
        return "only root may open the device: give it the group dialout (a udev rule) and add " +
               user + " to that group (adduser " + user + " dialout), then " + how_to_take_it();
    const std::string group_name = owner ? owner->gr_name : "dialout";
    return "the device belongs to the group " + group_name + ": add " + user + " to it (adduser " +
           user + " " + group_name + ") and " + how_to_take_it();
}

}  // namespace

void TtySerialLine::fail(int code, int system_error, std::string hint) const {
    raise_error(code, name_, system_error, std::move(hint));
}

const char* TtySerialLine::device_variable(int port) {
    return port == 1 ? "CARDSTATION_COM1" : "CARDSTATION_COM2";
}

std::string TtySerialLine::device_name(int port) {
    const char* const named = std::getenv(device_variable(port));
    if (named && *named) return named;
    return port == 1 ? "/dev/ttyS0" : "/dev/ttyS1";
}

bool TtySerialLine::handshake_from_environment() {
    const char* const named = std::getenv(handshake_variable);
    const std::string value = named ? named : "";
    if (value.empty() || value == "modem") return true;
    if (value == "none") return false;
    raise_error(error::bad_file_name, std::string(handshake_variable) + "=" + value, 0,
                "the reader line's handshake is modem (DSR and CTS, the default) or none (a line "
                "without handshake lines)");
}

// The station's own terminal as its reader line would take the operator's screen and keyboard
// for the reader's: /dev/tty, or the terminal on its standard descriptors under any name.
void TtySerialLine::refuse_own_terminal() const {
    struct stat line {};
    if (::fstat(device_.get(), &line) != 0 || !S_ISCHR(line.st_mode)) return;
    const auto same = [&line](const struct stat& other) {
        return S_ISCHR(other.st_mode) && other.st_dev == line.st_dev && other.st_ino == line.st_ino;
    };
    struct stat own {};
    bool is_own = ::stat("/dev/tty", &own) == 0 && same(own);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO && !is_own; ++fd)
        is_own = ::isatty(fd) && ::fstat(fd, &own) == 0 && same(own);
    if (is_own)
        fail(error::file_already_open, 0,
             "this is the station's own terminal, which cannot be its reader line: name the "
             "reader's serial device in " +
                 std::string(device_variable(port_)));
}

// Before the device is opened: a port another program has is not even opened, which would raise
// its modem lines.
void TtySerialLine::take_port_lock() {
    port_lock_ = PortLock::take(name_);
    switch (port_lock_.outcome()) {
        case PortLock::Outcome::held: {
            const std::string holder = port_lock_.holder()
                                           ? "process " + std::to_string(port_lock_.holder())
                                           : "another program";
            const std::string hint =
                holder + " has the port (its lock file " + port_lock_.path() + ")";
            port_lock_ = PortLock();
            fail(error::file_already_open, 0, hint);
        }
        case PortLock::Outcome::unavailable:
            // The port is still kept from the station's peers and from every program that takes
            // it with flock; refusing it would stop a station whose port is free.
            if (!std::exchange(told_no_lock_file_, true))
                platform_.log_error(
                    "the serial port's lock file " + port_lock_.path() +
                    " cannot be made: " + std::strerror(port_lock_.system_error()) +
                    "; the station keeps the port with flock alone, and programs that go by "
                    "lock files alone (minicom) may open it as well: let the station's account "
                    "write " +
                    port_lock_directory());
            return;
        case PortLock::Outcome::none:
        case PortLock::Outcome::taken:
            return;
    }
}

void TtySerialLine::open(int port) {
    close();
    if (port != 1 && port != 2) raise_error(error::bad_file_name, "COM" + std::to_string(port));
    handshake_ = handshake_from_environment();
    port_ = port;
    name_ = device_name(port);
    take_port_lock();
    device_.reset(::open(name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!device_.is_open()) {
        const int refused = errno;
        port_lock_.release();
        const std::string hint = refused == EACCES || refused == EPERM ? access_hint(name_)
                                 : is_missing_port(refused)            ? no_port_hint
                                 : refused == ENOENT                   ? no_device_hint
                                                                       : "";
        fail(open_error_code(refused), refused, hint);
    }
    try {
        refuse_own_terminal();
        if (::flock(device_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                fail(error::file_already_open, 0, "another program has taken the device");
            fail(file_error_code(errno), errno);
        }
        configure();
        if (handshake_) await_modem_lines(ModemLines::any, protocol::open_wait);
    } catch (...) {
        release_device();
        throw;
    }
    lost_ = false;
    lost_because_ = 0;
    buffer_.clear();
    platform_.add_source(*this);
}

void TtySerialLine::configure() {
    // Given back when the line closes, and on every way out of the station, signals included.
    settings_ = TerminalSettings(device_.get());
    const LineSetup setup = set_reader_line(settings_);
    if (setup == LineSetup::unreadable) {
        const int cause = errno;
        // A port name whose port is missing opens, and then says EIO to everything.
        if (is_missing_port(cause)) fail(error::file_not_found, cause, no_port_hint);
        fail(error::bad_file_name, cause, "not a serial device");
    }
    if (setup != LineSetup::done)
        fail(error::device_io_error, 0, "the device refuses 1200 baud, 8 bits, 2 stop bits");
}

// Whether the reader signals ready: any of DSR and CTS for the open wait, both before a write.
// A device without modem-control lines (a pseudo-terminal, some adapters) counts as ready.
bool TtySerialLine::modem_lines_up(ModemLines wanted) {
    int state = 0;
    if (::ioctl(device_.get(), TIOCMGET, &state) != 0) {
        if (errno == ENOTTY || errno == EINVAL) return true;
        lost_ = true;
        lost_because_ = errno;
        fail(error::device_io_error, errno);
    }
    const int lines = state & (TIOCM_DSR | TIOCM_CTS);
    return wanted == ModemLines::any ? lines != 0 : lines == (TIOCM_DSR | TIOCM_CTS);
}

// Looks at the lines in small steps, sleeping in between; error 24 once `seconds` have passed.
void TtySerialLine::await_modem_lines(ModemLines wanted, double seconds) {
    const double deadline = platform_.monotonic_seconds() + seconds;
    while (!modem_lines_up(wanted)) {
        const double left = deadline - platform_.monotonic_seconds();
        if (left <= 0)
            fail(error::device_timeout, 0,
                 "the reader does not signal ready (DSR, CTS): is it on and is the cable in? "
                 "For a line without handshake lines set " +
                     std::string(handshake_variable) + "=none");
        platform_.sleep(std::min(left, modem_line_step));
    }
}

void TtySerialLine::release_device() {
    settings_.restore();
    device_.reset();  // the flock goes with the descriptor
    port_lock_.release();
}

void TtySerialLine::close() {
    if (!is_open()) return;
    platform_.remove_source(*this);
    release_device();
    buffer_.clear();
    lost_ = false;
    lost_because_ = 0;
}

void TtySerialLine::check_alive() const {
    if (!is_open()) fail(error::bad_file_number);
    if (lost_)
        fail(error::device_io_error, lost_because_,
             lost_because_ ? "" : "the device has hung up or gone away");
}

void TtySerialLine::write(std::string_view bytes) {
    check_alive();
    if (handshake_) await_modem_lines(ModemLines::both, protocol::ready_wait);
    double stalled_since = platform_.monotonic_seconds();
    while (!bytes.empty()) {
        const ssize_t written = ::write(device_.get(), bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            stalled_since = platform_.monotonic_seconds();
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            if (platform_.monotonic_seconds() - stalled_since >= protocol::ready_wait)
                fail(error::device_timeout, 0, "the device takes no more bytes");
            platform_.sleep(modem_line_step);
        } else {
            lost_ = true;
            lost_because_ = written < 0 ? errno : 0;
            fail(error::device_io_error, lost_because_);
        }
    }
}

void TtySerialLine::pump() {
    if (!is_open() || lost_) return;
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(device_.get(), chunk, sizeof chunk);
        if (count > 0) {
            buffer_.take_in(std::string_view(chunk, static_cast<std::size_t>(count)));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && errno == EAGAIN) {
            break;
        } else {
            lost_ = true;  // 0 bytes: hung up; EIO: the device has gone
            lost_because_ = count < 0 ? errno : 0;
            return;
        }
    }
    // Nothing to read, yet the device may say it hung up: a wait would never rest on it.
    pollfd look{device_.get(), POLLIN, 0};
    if (::poll(&look, 1, 0) > 0 && (look.revents & (POLLHUP | POLLERR | POLLNVAL))) lost_ = true;
}

std::size_t TtySerialLine::waiting() {
    if (!is_open()) return 0;
    pump();
    check_alive();
    return buffer_.waiting();
}

std::string TtySerialLine::read(std::size_t count) {
    for (;;) {
        if (waiting() >= count) return buffer_.take(count);
        check_alive();
        platform_.wait(std::nullopt, false);
    }
}

}  // namespace station
