// Reading what is typed from the terminal: a paste larger than the keys the station holds waits in
// the terminal, and every key of it comes, in order, as the keys before it are read.
#include "console/typed_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace station {
namespace {

// A pipe stands for the terminal: what is written to it is what the operator typed.
struct Terminal {
    Terminal() {
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    }
    ~Terminal() {
        for (int end : ends)
            if (end >= 0) ::close(end);
    }
    // Types as much of `text` as the pipe takes; how much that was.
    std::size_t type(const std::string& text) {
        const ssize_t written = ::write(ends[1], text.data(), text.size());
        return written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    void hang_up() {
        ::close(ends[1]);
        ends[1] = -1;
    }
    int unread() const {
        int count = 0;
        ::ioctl(ends[0], FIONREAD, &count);
        return count;
    }
    int ends[2] = {-1, -1};
};

TEST(TypedInput, APasteWaitsInTheTerminalBeyondTheKeysHeldAndLosesNoKey) {
    Terminal terminal;
    std::string paste;
    for (int i = 0; i < 60000; ++i) paste.push_back(static_cast<char>('a' + i % 26));
    ASSERT_EQ(terminal.type(paste), paste.size());

    KeyDecoder decoder;
    EXPECT_EQ(take_typed_input(terminal.ends[0], decoder, 0), TypedInput::taken);
    EXPECT_TRUE(decoder.full());
    EXPECT_GT(terminal.unread(), 50000);  // left in the terminal

    std::string keys;
    for (double now = 1;; now += 1) {
        take_typed_input(terminal.ends[0], decoder, now);
        const std::string key = decoder.next_key(now);
        if (key.empty()) break;
        keys += key;
    }
    EXPECT_EQ(keys, paste);
    EXPECT_EQ(take_typed_input(terminal.ends[0], decoder, 0), TypedInput::nothing);
}

TEST(TypedInput, AHangUpIsSeenAlsoWithTheKeysHeld) {
    for (std::size_t typed : {std::size_t{0}, std::size_t{3}, std::size_t{5000}}) {
        SCOPED_TRACE(typed);
        Terminal terminal;
        terminal.type(std::string(typed, 'x'));
        terminal.hang_up();
        KeyDecoder decoder;
        TypedInput input = TypedInput::taken;
        for (int reads = 0; input == TypedInput::taken && reads < 100; ++reads)
            input = take_typed_input(terminal.ends[0], decoder, 0);
        EXPECT_EQ(input, TypedInput::gone);
    }
}

}  // namespace
}  // namespace station
