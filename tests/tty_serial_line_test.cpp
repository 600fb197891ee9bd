// The reader line on a real device: a pseudo-terminal pair made here, the test holding the
// reader's end. Bytes both ways untouched, the device's settings taken and given back, and every
// way a device can fail ending in the station's error, never in a hang.
#include "reader/tty_serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/harness/pty_reader_end.h"
#include "tests/harness/scratch_files.h"

namespace station {
namespace {

using testing::PollingPlatform;
using testing::raised_code;
using testing::ReaderEnd;

termios settings_of(int fd) {
    termios now{};
    ::tcgetattr(fd, &now);
    return now;
}

class TtyLine : public ::testing::Test {
  protected:
    ReaderEnd reader;
    PollingPlatform platform;
    TtySerialLine line{platform};
};

TEST_F(TtyLine, BytesGoBothWaysUntouched) {
    line.open(1);
    EXPECT_TRUE(line.is_open());
    const std::string to_reader("R\r\n\0\xff\x13\x11", 7);
    line.write(to_reader);
    EXPECT_EQ(reader.receive(to_reader.size()), to_reader);

    const std::string from_reader("I1\r\n\0\xfe\x03", 7);
    reader.send(from_reader);
    EXPECT_EQ(line.read(3), from_reader.substr(0, 3));  // waits for them through the platform
    EXPECT_EQ(line.read(4), from_reader.substr(3));
    EXPECT_EQ(line.waiting(), 0u);
}

TEST_F(TtyLine, TakesTheLineSettingsAndGivesTheOldOnesBack) {
    FileDescriptor look(::open(reader.device().c_str(), O_RDWR | O_NOCTTY));
    const termios before = settings_of(look.get());
    ASSERT_TRUE(before.c_lflag & ICANON);

    line.open(1);
    const termios open = settings_of(look.get());
    EXPECT_EQ(cfgetospeed(&open), B1200);
    EXPECT_EQ(cfgetispeed(&open), B1200);
    EXPECT_EQ(open.c_cflag & (CSIZE | CSTOPB | PARENB | CRTSCTS), tcflag_t(CS8 | CSTOPB));
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(open.c_iflag & (ICRNL | IXON | IXOFF), 0u);
    EXPECT_EQ(open.c_oflag & OPOST, 0u);
    EXPECT_EQ(platform.watched(), 1u);

    line.close();
    const termios after = settings_of(look.get());
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(platform.watched(), 0u);
    EXPECT_FALSE(line.is_open());
    line.close();  // closing a closed line does nothing
}

TEST_F(TtyLine, AHangUpIsError57AndNeverAHang) {
    line.open(1);
    reader.send("ab");
    reader.hang_up();
    EXPECT_EQ(raised_code([&] { line.waiting(); }), error::device_io_error);
    EXPECT_EQ(raised_code([&] { line.read(5); }), error::device_io_error);
    EXPECT_EQ(raised_code([&] { line.write("R"); }), error::device_io_error);
    EXPECT_EQ(line.descriptor(), -1);  // the platform's wait no longer wakes for it
    line.close();
}

TEST_F(TtyLine, AHangUpWhileAReadWaitsEndsTheRead) {
    line.open(1);
    reader.send("ab");
    std::thread reader_goes([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.hang_up();
    });
    EXPECT_EQ(raised_code([&] { line.read(5); }), error::device_io_error);
    reader_goes.join();
}

TEST_F(TtyLine, MoreThanTheBufferHoldsIsError69) {
    line.open(1);
    const std::string chunk(1024, 'x');
    ::fcntl(reader.fd(), F_SETFL, O_NONBLOCK);
    int code = 0;
    for (int round = 0; round < 1000 && code == 0; ++round) {
        [[maybe_unused]] const ssize_t sent = ::write(reader.fd(), chunk.data(), chunk.size());
        code = raised_code([&] { line.waiting(); });
    }
    EXPECT_EQ(code, error::communication_buffer_overflow);
}

TEST_F(TtyLine, ASecondOpenOfTheSameDeviceIsRefusedAsBusy) {
    line.open(1);
    TtySerialLine second(platform);
    EXPECT_EQ(raised_code([&] { second.open(1); }), error::file_already_open);
    EXPECT_FALSE(second.is_open());
    line.close();
    second.open(1);
    EXPECT_TRUE(second.is_open());
}

TEST_F(TtyLine, DevicesThatCannotBeTheLine) {
    // An adapter's name under /dev/serial/by-id/ is a link that goes away with the adapter, or
    // points to a device that did.
    testing::ScratchDirectory by_id;
    const std::string unplugged = (by_id.path() / "usb-Vendor_Serial_0001-if00-port0").string();
    ASSERT_EQ(::symlink("/dev/ttyUSB99-unplugged", unplugged.c_str()), 0);
    struct Case {
        std::string device;
        int code;
        std::string hint;  // a part of it
    };
    const std::vector<Case> cases = {
        {"/nonexistent/ttyS9", error::file_not_found, "ls -l /dev/serial/by-id/"},
        {unplugged, error::file_not_found, "may be unplugged"},
        {"/dev/null", error::bad_file_name, "not a serial device"},
    };
    for (const Case& c : cases) {
        ::setenv("CARDSTATION_COM2", c.device.c_str(), 1);
        const StationError failure = testing::raised_failure([&] { line.open(2); });
        EXPECT_EQ(failure.code, c.code) << c.device;
        EXPECT_EQ(failure.subject, c.device);
        EXPECT_NE(failure.hint.find(c.hint), std::string::npos) << c.device << ": " << failure.hint;
        EXPECT_FALSE(line.is_open());
    }
    ::unsetenv("CARDSTATION_COM2");
    EXPECT_EQ(raised_code([&] { line.write("R"); }), error::bad_file_number);
}

// A serial port's device name with no port behind it is a missing device, and the log says so.
// The kernel refuses the open (ENXIO) when its driver has no port of that number, and answers
// EIO to everything when the port is registered but no chip answers; the first is made here.
TEST_F(TtyLine, APortNameWithoutAPortIsAMissingDevice) {
    testing::ScratchDirectory directory;
    const std::string node = (directory.path() / "ttyS63").string();
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(4, 64 + 63)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    ::setenv("CARDSTATION_COM2", node.c_str(), 1);
    const StationError failure = testing::raised_failure([&] { line.open(2); });
    ::unsetenv("CARDSTATION_COM2");
    if (failure.system_error == EACCES) GTEST_SKIP() << "device nodes are not usable here";
    EXPECT_EQ(failure.code, error::file_not_found);
    EXPECT_EQ(failure.subject, node);
    EXPECT_NE(failure.hint.find("no serial port answers"), std::string::npos) << failure.hint;
}

// The station's own terminal is never its reader line, under whichever name it is given: the
// station would set its own screen to 1200 baud and write to it.
TEST_F(TtyLine, TheStationsOwnTerminalIsRefused) {
    for (const bool by_dev_tty : {false, true}) {
        SCOPED_TRACE(by_dev_tty ? "/dev/tty" : "its terminal's own name");
        EXPECT_EXIT(
            {
                // The reader's device becomes this process's terminal, as a station's is.
                ::setsid();
                const int own = ::open(reader.device().c_str(), O_RDWR);
                ::dup2(own, STDOUT_FILENO);
                ::setenv("CARDSTATION_COM2", by_dev_tty ? "/dev/tty" : reader.device().c_str(), 1);
                const termios before = settings_of(own);
                const StationError failure = testing::raised_failure([&] { line.open(2); });
                const termios after = settings_of(own);
                const bool untouched =
                    before.c_lflag == after.c_lflag && cfgetospeed(&before) == cfgetospeed(&after);
                const bool explained = failure.hint.find("own terminal") != std::string::npos &&
                                       failure.hint.find("CARDSTATION_COM2") != std::string::npos;
                std::_Exit(untouched && explained && !line.is_open() ? failure.code : 0);
            },
            ::testing::ExitedWithCode(error::file_already_open), "");
    }
}

// CARDSTATION_HANDSHAKE takes modem (the default) or none; anything else is refused before the
// device is opened, naming the setting.
TEST_F(TtyLine, TheHandshakeSettingTakesModemOrNone) {
    for (const char* accepted : {"", "modem", "none"}) {
        ::setenv("CARDSTATION_HANDSHAKE", accepted, 1);
        line.open(1);
        EXPECT_TRUE(line.is_open()) << accepted;
        line.write("R");
        EXPECT_EQ(reader.receive(1), "R");
        line.close();
    }
    for (const char* refused : {"None", "rts", "modem "}) {
        ::setenv("CARDSTATION_HANDSHAKE", refused, 1);
        const StationError failure = testing::raised_failure([&] { line.open(1); });
        EXPECT_EQ(failure.code, error::bad_file_name);
        EXPECT_EQ(failure.subject, std::string("CARDSTATION_HANDSHAKE=") + refused);
        EXPECT_NE(failure.hint.find("none"), std::string::npos) << failure.hint;
        EXPECT_FALSE(line.is_open());
    }
    ::unsetenv("CARDSTATION_HANDSHAKE");
}

// The log says which device, the system's reason, which group to join, and how the membership
// reaches the station: a new log-in, or the kiosk's restart (its account never logs in).
TEST_F(TtyLine, ADeviceThatMayNotBeOpenedIsError75WithAHint) {
    ::chmod(reader.device().c_str(), 0);
    const auto refused = [] {
        PollingPlatform own;
        TtySerialLine other(own);
        other.open(1);
    };
    ::unsetenv("CARDSTATION_KIOSK");
    const StationError failure = testing::raised_failure_unprivileged(refused);
    EXPECT_EQ(failure.code, error::path_access_error);
    EXPECT_EQ(failure.subject, reader.device());
    EXPECT_EQ(failure.system_error, EACCES);
    EXPECT_NE(failure.hint.find("adduser nobody "), std::string::npos) << failure.hint;
    EXPECT_NE(failure.hint.find("log in again"), std::string::npos) << failure.hint;

    ::setenv("CARDSTATION_KIOSK", "cardstation@tty1.service", 1);
    const std::string kiosk_hint = testing::raised_failure_unprivileged(refused).hint;
    ::unsetenv("CARDSTATION_KIOSK");
    EXPECT_NE(kiosk_hint.find("systemctl restart cardstation@tty1.service"), std::string::npos)
        << kiosk_hint;
    EXPECT_EQ(kiosk_hint.find("log in"), std::string::npos) << kiosk_hint;
}

TEST(TtyDevices, ComPortsAreNamedByTheEnvironment) {
    ::unsetenv("CARDSTATION_COM1");
    ::unsetenv("CARDSTATION_COM2");
    EXPECT_EQ(TtySerialLine::device_name(1), "/dev/ttyS0");
    EXPECT_EQ(TtySerialLine::device_name(2), "/dev/ttyS1");
    ::setenv("CARDSTATION_COM2", "/dev/ttyUSB0", 1);
    EXPECT_EQ(TtySerialLine::device_name(2), "/dev/ttyUSB0");
    ::unsetenv("CARDSTATION_COM2");
}

}  // namespace
}  // namespace station
