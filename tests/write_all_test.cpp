// Writing a whole text to a descriptor: what arrives, and the error that stops it.
#include "base/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace station {
namespace {

TEST(WriteAll, AFullPipeThatIsReadTakesEverything) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    // Many times what the pipe holds: the writer meets EAGAIN and goes on once the reader reads.
    const std::string text(1 << 20, 'x');
    std::string arrived;
    std::thread reader([&] {
        const int flags = ::fcntl(ends[0], F_GETFL);
        ::fcntl(ends[0], F_SETFL, flags & ~O_NONBLOCK);
        char chunk[4096];
        ssize_t count;
        while ((count = ::read(ends[0], chunk, sizeof chunk)) > 0)
            arrived.append(chunk, static_cast<std::size_t>(count));
    });
    EXPECT_EQ(write_all(ends[1], text), 0);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(arrived.size(), text.size());
}

TEST(WriteAll, TheErrorThatStopsIt) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(write_all(full, "abc"), ENOSPC);
    ::close(full);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[1]);
    EXPECT_EQ(write_all(ends[1], "abc"), EBADF);
    ::close(ends[0]);
    EXPECT_EQ(write_all(ends[0], ""), 0);  // nothing to write is no failure, closed or not
}

}  // namespace
}  // namespace station
