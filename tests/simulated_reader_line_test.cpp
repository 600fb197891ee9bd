#include "tests/harness/simulated_reader_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "base/errors.h"
#include "card/image_from_line.h"
#include "card/system_settings.h"
#include "reader/protocol.h"
#include "tests/harness/cards.h"
#include "tests/harness/fake_platform.h"

namespace station {
namespace {

int error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const StationError& e) {
        return e.code;
    }
    return 0;
}

class SimulatedReaderLineTest : public ::testing::Test {
  protected:
    testing::FakePlatform platform_{"/"};
    SimulatedReaderLine line_{platform_, testing::test_deck()};
};

TEST_F(SimulatedReaderLineTest, IdentifiesOverTheLine) {
    line_.open(2);
    line_.write("R");
    EXPECT_EQ(line_.read(1), "R");
    EXPECT_EQ(line_.read(2), "I1");
    EXPECT_EQ(line_.written(), "R");
    EXPECT_EQ(line_.opened_ports(), std::vector<int>{2});
}

TEST_F(SimulatedReaderLineTest, ReadsACardAsTheStationDoes) {
    line_.open(1);
    line_.write("L");
    while (line_.waiting() < 2 + 23) platform_.wait(6, true);
    EXPECT_EQ(line_.read(2), "LC");
    const CardImage image = receive_card_image(line_);
    line_.read(1);
    EXPECT_EQ(decode_card_image(image).card_number, 1);
    EXPECT_EQ(extract_card_code(image), "1234");
    EXPECT_EQ(line_.read(1), "I");
    EXPECT_NE(line_.log_text().find("<- L"), std::string::npos);
}

TEST_F(SimulatedReaderLineTest, SwitchedOffReaderDoesNotSignalReady) {
    line_.reader().switch_off(line_.now());
    const double before = line_.now();
    EXPECT_EQ(error_of([&] { line_.open(2); }), error::device_timeout);
    EXPECT_DOUBLE_EQ(line_.now() - before, protocol::open_wait);  // virtual time
    EXPECT_FALSE(line_.is_open());
    EXPECT_EQ(line_.opened_ports(), std::vector<int>{2});

    line_.reader().switch_on(line_.now());
    line_.open(2);
    line_.reader().switch_off(line_.now());
    const double writing = line_.now();
    EXPECT_EQ(error_of([&] { line_.write("R"); }), error::device_timeout);
    EXPECT_DOUBLE_EQ(line_.now() - writing, protocol::ready_wait);
    line_.reader().switch_on(line_.now());
    EXPECT_EQ(line_.read(4), "PRET");
}

TEST_F(SimulatedReaderLineTest, BytesSentWhileClosedAreLost) {
    line_.reader().switch_off(line_.now());
    line_.reader().switch_on(line_.now());
    platform_.wait(1, false);
    line_.open(2);
    EXPECT_EQ(line_.waiting(), 0u);
    line_.write("R");
    line_.close();
    platform_.wait(1, false);  // the echo and the identification come to a closed line
    line_.open(2);
    EXPECT_EQ(line_.waiting(), 0u);
}

TEST_F(SimulatedReaderLineTest, BurstOverflowsTheReceiveBuffer) {
    line_.open(2);
    line_.reader().send_burst(line_.now());
    platform_.wait(1, false);
    EXPECT_EQ(error_of([&] { line_.waiting(); }), error::communication_buffer_overflow);
}

TEST(SimulatedReaderLine, RegistersWithThePlatformForItsLifetime) {
    testing::FakePlatform platform("/");
    {
        SimulatedReaderLine line(platform);
        line.open(2);
        line.reader().send_noise(1, line.now() + 3);
        platform.wait(std::nullopt, false);  // the platform knows when the byte comes
        EXPECT_EQ(line.waiting(), 1u);
    }
    // Nothing is left to wake the wait: the line has gone from the platform.
    EXPECT_THROW(platform.wait(std::nullopt, false), std::logic_error);
}

}  // namespace
}  // namespace station
