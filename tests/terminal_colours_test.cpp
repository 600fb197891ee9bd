#include "console/terminal_colours.h"

#include <gtest/gtest.h>

namespace station {
namespace {

Cell cell(int fg, int bg) {
    return Cell{'x', static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg)};
}

TEST(TerminalColours, PcColoursUseTheSameColourOfTheTerminalPalette) {
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc)
        EXPECT_EQ(palette_index(pc), expected[pc]) << "PC colour " << pc;
}

struct Case {
    int fg, bg, colours;
    TerminalLook look;
};

TEST(TerminalColours, CellsLookAsOnThePc) {
    const Case cases[] = {
        // 16 colours and more: bright colours have their own entries.
        {7, 1, 256, {7, 4}},
        {14, 6, 256, {11, 3}},
        {15, 12, 16, {15, 1}},  // white on red: only the low bits of the background show
        {0, 7, 16, {0, 7}},
        {30, 1, 256, {11, 4, false, true}},  // yellow, blinking
        {16, 0, 256, {0, 0, false, true}},
        // 8 colours: bright through bold.
        {14, 6, 8, {3, 3, true}},
        {8, 0, 8, {0, 0, true}},
        {7, 1, 8, {7, 4}},
        {31, 4, 8, {7, 1, true, true}},
        // No colours: bold for bright, reverse video on light backgrounds.
        {7, 1, 0, {-1, -1}},
        {15, 1, 0, {-1, -1, true}},
        {0, 7, 0, {-1, -1, false, false, true}},
        {14, 6, 0, {-1, -1, true, false, true}},
        {7, 0, 0, {-1, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal_look(cell(c.fg, c.bg), c.colours), c.look)
            << c.fg << " on " << c.bg << " with " << c.colours << " colours";
}

}  // namespace
}  // namespace station
