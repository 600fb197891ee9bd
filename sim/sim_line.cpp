#include "sim/sim_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/terminal_settings.h"
#include "reader/line_settings.h"

namespace station {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw LineError(what + ": " + std::strerror(errno));
}

// The settings are kept in `line`, to be put back when the simulator is done with the device.
void make_raw(TerminalSettings& line, const std::string& path) {
    switch (set_reader_line(line)) {
        case LineSetup::done:
            return;
        case LineSetup::unreadable:
            fail("cannot read the settings of " + path);
        case LineSetup::refused:
            fail("cannot set " + path + " to raw 1200 8N2");
        case LineSetup::not_taken:
            throw LineError(path + " did not take raw 1200 8N2");
    }
}

void make_non_blocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int open_serial_device(const std::string& path, TerminalSettings& settings) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + path);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        close(fd);
        if (cause == EWOULDBLOCK) throw LineError(path + " is in use by another program");
        errno = cause;
        fail("cannot lock " + path);
    }
    TerminalSettings device(fd);
    try {
        make_raw(device, path);
    } catch (...) {
        device.restore();
        close(fd);
        throw;
    }
    settings = std::move(device);
    return fd;
}

}  // namespace

SimLine SimLine::open_pseudo_terminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) fail("cannot make a pseudo-terminal");
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        fail("cannot make a pseudo-terminal");
    }
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        close(master);
        fail(std::string("cannot open ") + name);
    }
    // The pair goes with the simulator: nothing of it is put back.
    try {
        TerminalSettings station_side(slave), reader_side(master);
        make_raw(station_side, name);
        make_raw(reader_side, "the pseudo-terminal");
        station_side.forget();
        reader_side.forget();
    } catch (...) {
        close(slave);
        close(master);
        throw;
    }
    make_non_blocking(master);
    return SimLine(master, slave, name, false, TerminalSettings());
}

SimLine SimLine::open_device(const std::string& path) {
    TerminalSettings settings;
    const int fd = open_serial_device(path, settings);
    return SimLine(fd, -1, path, true, std::move(settings));
}

SimLine::SimLine(SimLine&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      keep_fd_(std::exchange(other.keep_fd_, -1)),
      path_(std::move(other.path_)),
      is_device_(other.is_device_),
      settings_(std::move(other.settings_)) {}

SimLine::~SimLine() {
    settings_.restore();
    if (fd_ >= 0) close(fd_);
    if (keep_fd_ >= 0) close(keep_fd_);
}

void SimLine::signal_ready(bool ready) {
    if (!is_device_ || fd_ < 0) return;
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd_, ready ? TIOCMBIS : TIOCMBIC, &lines);
}

bool SimLine::reopen_device() {
    if (!is_device_) return false;
    // A device that came back is a new one, with settings of its own to keep.
    settings_.restore();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    try {
        fd_ = open_serial_device(path_, settings_);
    } catch (const LineError&) {
        return false;
    }
    return true;
}

}  // namespace station
