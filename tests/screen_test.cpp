// The screen model's console operations, with the exact rules every screen relies on.
#include "console/screen.h"

#include <gtest/gtest.h>

#include "base/cp850.h"
#include "base/errors.h"
#include "tests/harness/screen_check.h"

namespace station {
namespace {

using testing::row_is;

// Every cell of `row` holds `cell`: the model keeps a blank's text colour too.
bool row_holds(const Screen& screen, int row, Cell cell) {
    for (int column = 1; column <= Screen::columns; ++column)
        if (screen.cell(row, column) != cell) return false;
    return true;
}

TEST(Cp850, LiteralsAndTablesAgree) {
    EXPECT_EQ("é°│▒█"_cp, std::string_view("\x82\xF8\xB3\xB1\xDB"));
    EXPECT_EQ(cp850::to_utf8(std::string_view("\x12\x00\x82", 3)), "↕ é");
    for (int byte = 0x20; byte < 0x100; ++byte)
        EXPECT_EQ(cp850::from_unicode(cp850::to_unicode(static_cast<std::uint8_t>(byte))), byte)
            << byte;
    EXPECT_EQ(cp850::from_utf8("a€b"), "a?b");  // not in code page 850
}

TEST(Screen, TextEndingInColumn80LeavesTheMovePending) {
    Screen screen;
    screen.move_cursor(25, 1);
    screen.write_text(std::string(80, 'x'));
    EXPECT_TRUE(screen.wrap_pending());
    EXPECT_EQ(screen.cursor_row(), 25);
    EXPECT_TRUE(row_is(screen, 1, " "));  // nothing scrolled
    screen.write_text("y");               // the pending move happens now, and scrolls
    EXPECT_TRUE(row_is(screen, 24, std::string(80, 'x')));
    EXPECT_TRUE(row_is(screen, 25, "y "));
}

TEST(Screen, CursorMoveCancelsThePendingWrap) {
    Screen screen;
    screen.move_cursor(3, 71);
    screen.write_text("0123456789");
    screen.move_cursor(5, 1);
    screen.write_text("z");
    EXPECT_TRUE(row_is(screen, 4, " "));
    EXPECT_TRUE(row_is(screen, 5, "z"));
}

TEST(Screen, WrapContinuesOnTheNextRow) {
    Screen screen;
    screen.move_cursor(2, 79);
    screen.write_text("abcd");
    EXPECT_TRUE(row_is(screen, 2, "ab", 79));
    EXPECT_TRUE(row_is(screen, 3, "cd"));
    EXPECT_EQ(screen.cursor_column(), 3);
}

TEST(Screen, LineEndAtBandBottomScrollsOnlyTheBand) {
    Screen screen;
    screen.move_cursor(1, 1);
    screen.write_text("title");
    screen.move_cursor(25, 1);
    screen.write_text("help");
    screen.set_colours(colour::grey, colour::blue);
    screen.set_scroll_band(3, 24);
    screen.move_cursor(3, 1);
    screen.write_line("first");
    screen.move_cursor(24, 1);
    screen.write_line("last");
    EXPECT_TRUE(row_is(screen, 1, "title"));
    EXPECT_TRUE(row_is(screen, 25, "help"));
    EXPECT_TRUE(row_is(screen, 23, "last"));
    // The new row is blank in the current colours.
    EXPECT_TRUE(row_holds(screen, 24, {' ', colour::grey, colour::blue}));
    EXPECT_TRUE(row_is(screen, 3, " "));  // "first" scrolled out of row 3
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Screen, WritingOutsideTheBandNeverScrolls) {
    Screen screen;
    screen.set_scroll_band(3, 24);
    screen.move_cursor(25, 1);
    screen.write_line("below");
    screen.move_cursor(25, 75);
    screen.write_text("0123456789");
    EXPECT_TRUE(row_is(screen, 24, " "));
    EXPECT_TRUE(row_is(screen, 25, "6789w")) << "wrapped onto its own start, nothing scrolled";
}

TEST(Screen, LineEndRightAfterColumn80LeavesNoEmptyRow) {
    Screen screen;
    screen.move_cursor(4, 1);
    screen.write_line(std::string(80, 'a'));
    screen.write_line("b");
    EXPECT_TRUE(row_is(screen, 5, "b"));
}

TEST(Screen, ClearingUsesTheCurrentColoursAndHomesTheCursor) {
    Screen screen;
    const Cell white_blank{' ', colour::white, colour::blue},
        grey_blank{' ', colour::grey, colour::blue};
    screen.set_colours(colour::white, colour::blue);
    screen.clear_screen();
    EXPECT_TRUE(row_holds(screen, 13, white_blank));
    screen.set_colours(colour::grey, colour::blue);
    screen.set_scroll_band(2, 24);
    screen.clear_band();
    EXPECT_EQ(screen.cursor_row(), 2);
    EXPECT_TRUE(row_holds(screen, 1, white_blank));
    EXPECT_TRUE(row_holds(screen, 2, grey_blank));
    EXPECT_TRUE(row_holds(screen, 25, white_blank));
    screen.reset_scroll_band();
    EXPECT_EQ(screen.cursor_row(), 1);
    EXPECT_EQ(screen.band_bottom(), 25);
}

TEST(Screen, ColoursAreReducedToTheirRanges) {
    Screen screen;
    screen.set_colours(30, 12);
    EXPECT_EQ(screen.foreground(), 30);
    EXPECT_EQ(screen.background(), 12);
    screen.set_colours(33, 17);
    EXPECT_EQ(screen.foreground(), 1);
    EXPECT_EQ(screen.background(), 1);
}

TEST(Screen, PositionsOffTheScreenAreRefused) {
    Screen screen;
    for (auto [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
        try {
            screen.move_cursor(row, column);
            ADD_FAILURE() << row << "," << column;
        } catch (const StationError& e) {
            EXPECT_EQ(e.code, error::illegal_function_call);
        }
    }
}

}  // namespace
}  // namespace station
