#include "sim/sim_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// The Unix98 pseudo-terminals' devices (major numbers 136-143).
bool is_pseudo_terminal_number(dev_t number) {
    return major(number) >= 136 && major(number) <= 143;
}

// Where no lock file can be made the device is served all the same, as the station does.
void say_once_no_lock_file(const PortLock& lock) {
    static bool said = false;
    if (std::exchange(said, true)) return;
    std::fprintf(stderr,
                 "cardreader-sim: cannot make the lock file %s (%s): the device is kept from "
                 "other programs with flock alone\n",
                 lock.path().c_str(), std::strerror(lock.system_error()));
}

}  // namespace

SimLine::Device SimLine::open_serial_device(const std::string& path) {
    Device device;
    device.lock = PortLock::take(path);
    if (device.lock.outcome() == PortLock::Outcome::held) {
        const pid_t holder = device.lock.holder();
        throw LineError(path + " is in use by " +
                        (holder ? "process " + std::to_string(holder) : "another program") +
                        " (its lock file " + device.lock.path() + ")");
    }
    if (device.lock.outcome() == PortLock::Outcome::unavailable) say_once_no_lock_file(device.lock);
    device.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device.fd < 0) fail("cannot open " + path);
    struct stat status {};
    fstat(device.fd, &status);
    device.number = status.st_rdev;
    if (flock(device.fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        close(device.fd);
        if (cause == EWOULDBLOCK) throw LineError(path + " is in use by another program");
        errno = cause;
        fail("cannot lock " + path);
    }
    device.settings = TerminalSettings(device.fd);
    try {
        make_raw(device.settings, path);
    } catch (...) {
        device.settings.restore();
        close(device.fd);
        throw;
    }
    return device;
}

void SimLine::take(Device device) {
    fd_ = device.fd;
    number_ = device.number;
    lock_ = std::move(device.lock);
    settings_ = std::move(device.settings);
}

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
    SimLine line(-1, -1, path, true, TerminalSettings());
    line.take(open_serial_device(path));
    line.is_pseudo_terminal_ = is_pseudo_terminal_number(line.number_);
    return line;
}

SimLine::SimLine(SimLine&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      keep_fd_(std::exchange(other.keep_fd_, -1)),
      path_(std::move(other.path_)),
      is_device_(other.is_device_),
      is_pseudo_terminal_(other.is_pseudo_terminal_),
      number_(other.number_),
      last_said_(std::move(other.last_said_)),
      lock_(std::move(other.lock_)),
      settings_(std::move(other.settings_)) {}

SimLine::~SimLine() {
    settings_.restore();
    if (fd_ >= 0) close(fd_);
    if (keep_fd_ >= 0) close(keep_fd_);
    lock_.release();
}

void SimLine::signal_ready(bool ready) {
    if (!is_device_ || fd_ < 0) return;
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd_, ready ? TIOCMBIS : TIOCMBIC, &lines);
}

bool SimLine::reopen_device(const std::function<void(const std::string&)>& said) {
    if (!is_device_) return false;
    // A device that came back is a new one, with settings of its own to keep.
    settings_.restore();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    lock_.release();
    const auto say_once = [&](const std::string& text) {
        if (text != std::exchange(last_said_, text)) said(text);
    };
    try {
        Device device = open_serial_device(path_);
        if (device.number != number_) {
            device.settings.restore();
            close(device.fd);
            say_once(path_ + " now leads to another device, which is not taken\n");
            return false;
        }
        take(std::move(device));
    } catch (const LineError& failure) {
        say_once(std::string(failure.what()) + "\n");
        return false;
    }
    last_said_.clear();
    return true;
}

}  // namespace station
