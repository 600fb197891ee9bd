#include "base/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace station {

namespace {

// A terminal held by flow control, or a full pipe nobody reads, must not hold the program.
constexpr int stalled_write_ms = 1000;

}  // namespace

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            return ENOSPC;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{fd, POLLOUT, 0};
            const int result = ::poll(&ready, 1, stalled_write_ms);
            if (result == 0) return EAGAIN;
            if (result < 0 && errno != EINTR) return errno;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace station
