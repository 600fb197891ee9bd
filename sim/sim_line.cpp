#include "sim/sim_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "reader/protocol.h"

namespace station {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw LineError(what + ": " + std::strerror(errno));
}

void make_raw(int fd, const std::string& path) {
    termios before{};
    switch (protocol::set_reader_line(fd, before)) {
        case protocol::LineSetup::done:
            return;
        case protocol::LineSetup::unreadable:
            fail("cannot read the settings of " + path);
        case protocol::LineSetup::refused:
            fail("cannot set " + path + " to raw 1200 8N2");
        case protocol::LineSetup::not_taken:
            throw LineError(path + " did not take raw 1200 8N2");
    }
}

void make_non_blocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int open_serial_device(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + path);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        close(fd);
        if (cause == EWOULDBLOCK) throw LineError(path + " is in use by another program");
        errno = cause;
        fail("cannot lock " + path);
    }
    try {
        make_raw(fd, path);
    } catch (...) {
        close(fd);
        throw;
    }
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
    try {
        make_raw(slave, name);
        make_raw(master, "the pseudo-terminal");
    } catch (...) {
        close(slave);
        close(master);
        throw;
    }
    make_non_blocking(master);
    return SimLine(master, slave, name, false);
}

SimLine SimLine::open_device(const std::string& path) {
    return SimLine(open_serial_device(path), -1, path, true);
}

SimLine::SimLine(SimLine&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      keep_fd_(std::exchange(other.keep_fd_, -1)),
      path_(std::move(other.path_)),
      is_device_(other.is_device_) {}

SimLine::~SimLine() {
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
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    try {
        fd_ = open_serial_device(path_);
    } catch (const LineError&) {
        return false;
    }
    return true;
}

}  // namespace station
