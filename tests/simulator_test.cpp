// cardreader-sim's pieces in the process: its command inputs, the files it makes beside it, and
// its loop on a real pseudo-terminal, driven through a pipe as a script drives its FIFO.
#include "sim/simulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "sim/pty_link.h"
#include "sim/sim_line.h"
#include "tests/harness/real_time.h"
#include "tests/harness/scratch_files.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;
const auto deadline = std::chrono::duration<double>(testing::patience);

struct Pipe {
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
        read_end.reset(ends[0]);
        write_end.reset(ends[1]);
    }
    void write_text(std::string_view text) const {
        ASSERT_EQ(write(write_end.get(), text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
    }
    FileDescriptor read_end, write_end;
};

TEST(CommandInput, TakesWholeLinesAsTheyComeInPieces) {
    Pipe commands;
    CommandInput input(commands.read_end.get());
    std::vector<std::string> lines;
    commands.write_text("li");
    EXPECT_TRUE(input.read_into(lines));
    EXPECT_TRUE(lines.empty());
    commands.write_text("st\nstat");
    EXPECT_TRUE(input.read_into(lines));
    commands.write_text("us\n");
    EXPECT_TRUE(input.read_into(lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"list", "status"}));
    EXPECT_TRUE(input.read_into(lines));  // nothing there yet is no end
    commands.write_end.reset();
    EXPECT_FALSE(input.read_into(lines));
}

TEST(ControlFifo, OutlivesItsWritersAndGoesIfItWasMadeHere) {
    ScratchDirectory dir;
    const fs::path path = dir / "control";
    {
        const ControlFifo fifo(path.string());
        ASSERT_TRUE(fs::is_fifo(path));
        CommandInput input(fifo.descriptor());
        std::vector<std::string> lines;
        {
            const FileDescriptor script(open(path.c_str(), O_WRONLY | O_CLOEXEC));
            ASSERT_EQ(write(script.get(), "on\n", 3), 3);
        }
        EXPECT_TRUE(input.read_into(lines));
        EXPECT_TRUE(input.read_into(lines));  // the script closed its end: no end of input
        EXPECT_EQ(lines, std::vector<std::string>{"on"});
    }
    EXPECT_FALSE(fs::exists(path));

    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    { const ControlFifo fifo(path.string()); }
    EXPECT_TRUE(fs::is_fifo(path));  // one it found stays

    fs::remove(path);
    testing::write_file(path, "notes");
    EXPECT_THROW(ControlFifo(path.string()), LineError);
    EXPECT_EQ(testing::read_file(path), "notes");
}

TEST(PtyLink, ReplacesOnlyALinkAndTakesAwayOnlyItsOwn) {
    ScratchDirectory dir;
    const fs::path link = dir / "reader";
    fs::create_symlink("/dev/pts/old", link);
    {
        const PtyLink made(link.string(), "/dev/pts/new");
        EXPECT_EQ(fs::read_symlink(link), "/dev/pts/new");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    {
        const PtyLink made(link.string(), "/dev/pts/new");
        fs::remove(link);
        fs::create_symlink("/dev/pts/another", link);  // another simulator's since
    }
    EXPECT_EQ(fs::read_symlink(link), "/dev/pts/another");
    fs::remove(link);
    testing::write_file(link, "");
    EXPECT_THROW(PtyLink(link.string(), "/dev/pts/new"), LineError);
    EXPECT_TRUE(fs::is_regular_file(link));
}

// Reads from `fd` until `count` bytes came or the deadline passed.
std::string read_bytes(int fd, std::size_t count) {
    std::string bytes;
    for (const auto end = std::chrono::steady_clock::now() + deadline;
         bytes.size() < count && std::chrono::steady_clock::now() < end;) {
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, 50) <= 0) continue;
        char buffer[64];
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// The loop in a thread of its own on a new pseudo-terminal, as the station finds it, with pipes
// in place of its control FIFO and its ending signals; it ends on either.
// A device opened again after a hang-up must be the one the simulator had: a path (an adapter's
// /dev/serial/by-id/ name) that now leads to another device is not taken, and it is taken again
// once it leads back. Pseudo-terminals here stand for the two devices.
TEST(SimLineDevice, IsOpenedAgainOnlyWhenItsPathLeadsToTheSameDevice) {
    testing::ScratchDirectory scratch;
    const auto new_pair = [] {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        return std::pair(master, std::string(ptsname(master)));
    };
    const auto [first, first_device] = new_pair();
    const auto [second, second_device] = new_pair();
    const std::filesystem::path link = scratch / "usb-Vendor_Serial_0001-if00-port0";
    const auto lead_to = [&](const std::string& device) {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(device, link);
    };
    const char* const locks = std::getenv("CARDSTATION_LOCK_DIR");
    const std::string locks_before = locks ? locks : "";
    ::setenv("CARDSTATION_LOCK_DIR", scratch.path().c_str(), 1);
    lead_to(first_device);
    SimLine line = SimLine::open_device(link.string());
    EXPECT_TRUE(line.is_pseudo_terminal());
    std::vector<std::string> said;
    const auto note = [&said](const std::string& text) { said.push_back(text); };

    lead_to(second_device);
    EXPECT_FALSE(line.reopen_device(note));
    EXPECT_FALSE(line.reopen_device(note));
    ASSERT_EQ(said.size(), 1u);  // said once, not at every try
    EXPECT_NE(said[0].find("another device"), std::string::npos) << said[0];
    termios second_settings{};
    const int second_side = ::open(second_device.c_str(), O_RDWR | O_NOCTTY);
    ::tcgetattr(second_side, &second_settings);
    EXPECT_TRUE(second_settings.c_lflag & ICANON);  // left as it was

    lead_to(first_device);
    EXPECT_TRUE(line.reopen_device(note));
    if (locks)
        ::setenv("CARDSTATION_LOCK_DIR", locks_before.c_str(), 1);
    else
        ::unsetenv("CARDSTATION_LOCK_DIR");
    ::close(second_side);
    ::close(first);
    ::close(second);
}

TEST(SimulatorLoop, ServesItsLineUntilACommandOrASignalEndsIt) {
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "ending signal" : "quit");
        SimOptions options;
        options.reader.wire_pacing = false;
        Pipe commands, ending;
        SimLine line = SimLine::open_pseudo_terminal();
        const FileDescriptor station(open(line.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(station.is_open());
        const SimulatorInputs inputs{
            .terminal = -1, .control = commands.read_end.get(), .ending = ending.read_end.get()};
        auto running = std::async(std::launch::async, [&] {
            return Simulator(options, load_or_create_deck(options), std::move(line), inputs).run();
        });
        ASSERT_EQ(write(station.get(), "R", 1), 1);
        EXPECT_EQ(read_bytes(station.get(), 3), "RI1");
        (by_signal ? ending : commands).write_text("quit\n");
        ASSERT_EQ(running.wait_for(deadline), std::future_status::ready);
        EXPECT_EQ(running.get(), 0);
    }
}

}  // namespace
}  // namespace station
