#include "console/terminal_colours.h"

#include <gtest/gtest.h>

#include "tests/harness/pc_rgb.h"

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

// The colour a 256-colour terminal gives index 16-255: a 6x6x6 cube, then 24 greys.
testing::Rgb fixed_palette_colour(int index) {
    if (index >= 232) {
        const int grey = 8 + 10 * (index - 232);
        return {grey, grey, grey};
    }
    const int level[6] = {0, 95, 135, 175, 215, 255};
    const int cube = index - 16;
    return {level[cube / 36], level[cube / 6 % 6], level[cube % 6]};
}

TEST(TerminalColours, FixedIndicesAreThePcColours) {
    for (int pc = 0; pc < 16; ++pc) {
        const testing::Rgb want = testing::pc_rgb[pc];
        const testing::Rgb got = fixed_palette_colour(pc_palette_index(pc));
        EXPECT_NEAR(got.red, want.red, 10) << "PC colour " << pc;
        EXPECT_NEAR(got.green, want.green, 10) << "PC colour " << pc;
        EXPECT_NEAR(got.blue, want.blue, 10) << "PC colour " << pc;
    }
}

struct Case {
    int fg, bg, colours;
    TerminalLook look;
    Palette palette = Palette::pc;
};

TEST(TerminalColours, CellsLookAsOnThePc) {
    const Case cases[] = {
        // 256 colours: the PC's own, from the fixed indices.
        {7, 1, 256, {248, 19}},
        {14, 6, 256, {227, 130}},
        {15, 12, 256, {231, 124}},  // white on red: only the low bits of the background show
        {30, 1, 256, {227, 19, false, true}},  // yellow, blinking
        {16, 0, 256, {16, 16, false, true}},
        // 256 colours kept as the terminal has them, and 16: bright colours have their own entries.
        {7, 1, 256, {7, 4}, Palette::terminal},
        {14, 6, 256, {11, 3}, Palette::terminal},
        {30, 1, 256, {11, 4, false, true}, Palette::terminal},
        {15, 12, 16, {15, 1}},
        {0, 7, 16, {0, 7}},
        {14, 6, 88, {11, 3}},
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
        EXPECT_EQ(terminal_look(cell(c.fg, c.bg), c.colours, c.palette), c.look)
            << c.fg << " on " << c.bg << " with " << c.colours << " colours"
            << (c.palette == Palette::terminal ? ", the terminal's palette" : "");
}

}  // namespace
}  // namespace station
