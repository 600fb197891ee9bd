#include "console/typed_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace station {

TypedInput take_typed_input(int descriptor, KeyDecoder& decoder, double now) {
    TypedInput input = TypedInput::nothing;
    char bytes[256];
    for (;;) {
        pollfd waiting = {descriptor, POLLIN, 0};
        if (poll(&waiting, 1, 0) <= 0) return input;
        const bool hung_up = (waiting.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if ((waiting.revents & POLLIN) == 0 || decoder.full())
            return hung_up ? TypedInput::gone : input;
        const ssize_t count = read(descriptor, bytes, sizeof bytes);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Readable with nothing to read, or EIO: the terminal has gone.
        if (count <= 0) return TypedInput::gone;
        decoder.take(std::string_view(bytes, static_cast<std::size_t>(count)), now);
        input = TypedInput::taken;
    }
}

}  // namespace station
