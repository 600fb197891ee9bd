// The toolkit routines and boxes, run on the fake platform as the operator meets them.
#include "ui/toolkit.h"

#include <gtest/gtest.h>

#include "base/cp850.h"
#include "base/errors.h"
#include "tests/harness/fake_platform.h"
#include "tests/harness/screen_check.h"
#include "tests/harness/session.h"
#include "ui/message_box.h"
#include "ui/tones.h"

namespace station {
namespace {

using namespace testing;

struct ToolkitTest : ::testing::Test {
    FakePlatform platform{"/tmp"};
    Ui ui{platform};
    const Legend legend{std::nullopt, station_colour_names};
};

TEST_F(ToolkitTest, WaitKeyUpperCasesLettersOnly) {
    struct Case {
        std::string typed, seen;
    } cases[] = {
        {"q", "Q"}, {"\x82", "\x82"}, {std::string("\0s", 2), std::string("\0S", 2)}, {"1", "1"}};
    for (const Case& c : cases) {
        platform.queue_keys({c.typed});
        EXPECT_EQ(wait_key(ui), c.seen);
    }
}

TEST_F(ToolkitTest, HelpLineOf80CharactersNeitherScrollsNorWraps) {
    ui.screen.move_cursor(1, 1);
    ui.screen.write_text("menu");
    ui.help_text = std::string(80, 'h');
    show_help_line(ui);
    EXPECT_TRUE(row_is(ui.screen, 1, "menu"));
    EXPECT_TRUE(rows_are(ui.screen, legend, 25, "{h:" + std::string(80, 'h') + "}"));
    ui.help_text = "";
    show_help_line(ui);
    EXPECT_TRUE(rows_are(ui.screen, legend, 25, "{h:"));
}

TEST_F(ToolkitTest, ClearWorkAreaKeepsTheFrame) {
    ui.screen.set_colours(colour::white, colour::blue);
    ui.screen.move_cursor(4, 1);
    ui.screen.write_text(cp850::from_utf8("│" + std::string(78, 'x') + "│"));
    ui.screen.move_cursor(22, 1);
    ui.screen.write_text("row 22");
    clear_work_area(ui);
    EXPECT_TRUE(rows_are(ui.screen, legend, 4, "{w:│" + std::string(78, ' ') + "│}"));
    EXPECT_EQ(ui.screen.foreground(), colour::grey);
    EXPECT_TRUE(row_is(ui.screen, 22, "row 22"));
}

TEST_F(ToolkitTest, PressAnyKeyReturnsOnAnyKeyButEsc) {
    Session session(platform, [&] {
        press_any_key(ui);
        press_any_key(ui);
    });
    EXPECT_TRUE(
        rows_are(ui.screen, legend, 25, "{k:                             APPUYER sur une TOUCHE"));
    session.press(key::enter);
    EXPECT_FALSE(session.ended());
    session.press(key::esc);
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(session.escaped(), "");
    EXPECT_EQ(platform.current_directory(), "/");
    EXPECT_TRUE(screen_is(ui.screen, Legend{ColourPair{colour::grey, colour::blue}, {}}, ""));
}

TEST_F(ToolkitTest, CentredBoxesRoundDown) {
    struct Case {
        std::size_t width;
        int left;
    } cases[] = {{35, 22}, {33, 23}, {28, 26}, {24, 28}, {74, 3}, {78, 1}};
    for (const Case& c : cases) {
        show_framed_message(ui, 10, 0, {std::string(c.width, 'm')}, {15, 15, 12});
        EXPECT_TRUE(row_is(ui.screen, 10, "┌", c.left)) << c.width;
        EXPECT_TRUE(row_is(ui.screen, 11, "│" + std::string(c.width, 'm') + "│", c.left));
    }
}

TEST_F(ToolkitTest, BoxLinesAreNotPadded) {
    show_framed_message(ui, 5, 10, {"long line", "short"}, {14, 15, 6});
    EXPECT_TRUE(rows_are(ui.screen, legend, 5, R"(
         {b:┌─────────┐}
         {b:│}{white/brown:long line}{b:│}
         {b:│}{white/brown:short}{b:│}
         {b:└─────────┘})"));
    ui.screen.clear_screen();
    show_framed_message(ui, 5, 10, {}, {14, 14, 6});
    EXPECT_TRUE(row_is(ui.screen, 5, "┌┐", 10));
    EXPECT_TRUE(row_is(ui.screen, 6, "└┘", 10));
}

TEST_F(ToolkitTest, TonesWaitForTheOnePlaying) {
    alarm_tone(platform);
    const double after_alarm = platform.monotonic_seconds();
    reject_tone(platform);
    const auto& sounds = platform.sounds();
    ASSERT_EQ(sounds.size(), 5u);
    EXPECT_EQ(sounds[0], tone(500, 1));
    EXPECT_EQ(sounds[1], tone(550, 1));
    EXPECT_EQ(sounds[2], tone(500, 1));
    EXPECT_EQ(sounds[3], tone(32766, 1));
    EXPECT_EQ(sounds[4], tone(110, 1));
    // The alarm returns after three ticks; the blip waits out the silent fourth.
    EXPECT_NEAR(after_alarm, 3 / 18.2, 1e-9);
    EXPECT_NEAR(sounds[4].at - sounds[3].at, 1 / 18.2, 1e-9);
}

}  // namespace
}  // namespace station
