#include "sim/command_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/sim_line.h"

namespace station {

bool CommandInput::read_into(std::vector<std::string>& lines) {
    char buffer[1024];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0) return errno == EAGAIN || errno == EINTR || errno == EIO;
    if (n == 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        lines.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
    return true;
}

ControlFifo::ControlFifo(const std::string& path) : made_(path) {
    read_.reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (read_.is_open()) write_.reset(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!write_.is_open())
        throw LineError("cannot open the FIFO " + path + ": " + std::strerror(errno));
}

ControlFifo::MadeFifo::MadeFifo(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISFIFO(info.st_mode)) throw LineError(path + " exists and is not a FIFO");
    } else if (mkfifo(path.c_str(), 0600) == 0) {
        made_ = path;
    } else {
        throw LineError("cannot make the FIFO " + path + ": " + std::strerror(errno));
    }
}

ControlFifo::MadeFifo::~MadeFifo() {
    if (!made_.empty()) unlink(made_.c_str());
}

}  // namespace station
