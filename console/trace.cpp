#include "console/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace station {

Trace::Trace(const char* path) {
    if (path == nullptr || *path == '\0') return;
    file_.reset(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

void Trace::note(std::string_view event, std::optional<int> count) {
    if (!file_.is_open()) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char counted[16] = "";
    if (count) std::snprintf(counted, sizeof counted, " %d", *count);
    char line[80];
    const int length = std::snprintf(
        line, sizeof line, "%.*s %lld.%06ld%s\n", static_cast<int>(event.size()), event.data(),
        static_cast<long long>(now.tv_sec), now.tv_nsec / 1000, counted);
    if (length <= 0 || length >= static_cast<int>(sizeof line)) return;
    // One write a line, so that a reader of the file never sees half of one; a line that cannot
    // be written is simply lost.
    const ssize_t written = ::write(file_.get(), line, static_cast<std::size_t>(length));
    static_cast<void>(written);
}

}  // namespace station
