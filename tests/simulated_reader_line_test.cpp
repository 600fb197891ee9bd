#include "tests/harness/simulated_reader_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "console/errors.h"
#include "system_settings.h"

namespace station {
namespace {

// Just enough of a platform on a virtual clock: waiting jumps to the next thing a source has
// scheduled, or to the timeout.
class ClockOnlyPlatform : public Platform {
  public:
    ClockOnlyPlatform() : Platform("/") {}
    Screen& screen() override { return screen_; }
    std::string read_key_now() override { return ""; }
    void wait(std::optional<double> timeout, bool) override {
        std::optional<double> until;
        if (timeout) until = now_ + *timeout;
        for (InputSource* source : sources_)
            if (auto at = source->next_event_at(); at && (!until || *at < *until)) until = at;
        if (!until) throw std::logic_error("waiting for ever: nothing is scheduled");
        now_ = std::max(now_, *until);
        for (InputSource* source : sources_) source->pump();
    }
    void add_source(InputSource& source) override { sources_.push_back(&source); }
    void remove_source(InputSource& source) override { std::erase(sources_, &source); }
    double monotonic_seconds() override { return now_; }
    ClockReading clock() override { return {}; }
    std::string command_line() override { return ""; }
    std::size_t source_count() const { return sources_.size(); }

  protected:
    void sound_beep() override {}
    void sound_tone(int, double) override {}
    void change_directory(const std::filesystem::path&) override {}

  private:
    Screen screen_;
    std::vector<InputSource*> sources_;
    double now_ = 1000;
};

int error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const StationError& e) {
        return e.code;
    }
    return 0;
}

class SimulatedReaderLineTest : public testing::Test {
  protected:
    ClockOnlyPlatform platform_;
    SimulatedReaderLine line_{platform_, default_deck(0x1234, 3, 2025)};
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
    EXPECT_EQ(error_of([&] { line_.open(2); }), error::device_timeout);
    EXPECT_FALSE(line_.is_open());
    EXPECT_EQ(line_.opened_ports(), std::vector<int>{2});

    line_.reader().switch_on(line_.now());
    line_.open(2);
    line_.reader().switch_off(line_.now());
    EXPECT_EQ(error_of([&] { line_.write("R"); }), error::device_timeout);
    line_.reader().switch_on(line_.now());
    EXPECT_EQ(line_.read(4), "PRET");
}

TEST_F(SimulatedReaderLineTest, BytesSentWhileClosedAreLost) {
    line_.reader().switch_off(line_.now());
    line_.reader().switch_on(line_.now());
    platform_.wait(1, false);
    line_.open(2);
    EXPECT_EQ(line_.waiting(), 0u);
    EXPECT_EQ(error_of([&] { line_.open(2); }), error::file_already_open);
    line_.close();
    EXPECT_EQ(error_of([&] { line_.write("R"); }), error::bad_file_number);
}

TEST_F(SimulatedReaderLineTest, BurstOverflowsTheReceiveBuffer) {
    line_.open(2);
    line_.reader().send_burst(line_.now());
    platform_.wait(1, false);
    EXPECT_EQ(error_of([&] { line_.waiting(); }), error::communication_buffer_overflow);
}

TEST(SimulatedReaderLine, RegistersWithThePlatformForItsLifetime) {
    ClockOnlyPlatform platform;
    {
        SimulatedReaderLine line(platform);
        EXPECT_EQ(platform.source_count(), 1u);
    }
    EXPECT_EQ(platform.source_count(), 0u);
}

}  // namespace
}  // namespace station
