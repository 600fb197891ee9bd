// The station's colours where a person sees them: the station in a real xterm with 256 colours,
// looked at by pixels. The PC's brown, yellow, blue and red come from the terminal's fixed
// colours, whatever its theme makes of its first sixteen; CARDSTATION_PALETTE=terminal keeps
// the theme's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "console/pc_colours.h"
#include "console/terminal_colours.h"
#include "tests/e2e/station_e2e.h"
#include "tests/e2e/xterm_window.h"
#include "ui/layout.h"

namespace station::e2e {
namespace {

using testing::pc_rgb;

const Rgb blue = pc_rgb[colour::blue], red = pc_rgb[colour::red], brown = pc_rgb[colour::brown],
          grey = pc_rgb[colour::grey], yellow = pc_rgb[colour::yellow],
          white = pc_rgb[colour::white];

// A theme with the PC's colours in the terminal's first sixteen, but for an olive "brown".
const Rgb theme_brown = {0x80, 0x80, 0x00};

std::vector<std::string> theme() {
    std::vector<std::string> resources;
    for (int pc = 0; pc < 16; ++pc) {
        const Rgb c = pc == colour::brown ? theme_brown : pc_rgb[pc];
        char resource[64];
        std::snprintf(resource, sizeof resource, "XTerm*color%d: rgb:%02x/%02x/%02x",
                      palette_index(pc), c.red, c.green, c.blue);
        resources.push_back(resource);
    }
    return resources;
}

bool is(Rgb colour, Rgb expected) {
    return testing::near(colour, expected);
}

bool plain_cell(const Screenshot& shot, int row, int column, Rgb background) {
    const CellColours cell = cell_colours(shot, row, column);
    return is(cell.background, background) && !cell.text;
}

// Every cell inside the frame is blank and blue.
bool work_area_is_blue(const Screenshot& shot) {
    for (int row = layout::work_area_top_row; row <= layout::work_area_bottom_row; ++row)
        for (int column = layout::inner_left_column;
             column < layout::inner_left_column + layout::inner_width; ++column)
            if (!plain_cell(shot, row, column, blue)) return false;
    return true;
}

bool access_prompt(const Screenshot& shot) {
    return plain_cell(shot, 1, 1, blue) && plain_cell(shot, 4, 22, blue) &&
           is(cell_colours(shot, 25, 1).background, grey);
}

bool title_box(const Screenshot& shot) {
    const CellColours corner = cell_colours(shot, 4, 22);
    return is(cell_colours(shot, 1, 1).background, blue) && corner.text && is(*corner.text, white);
}

bool main_screen(const Screenshot& shot) {
    return is(cell_colours(shot, 1, 1).background, grey) && work_area_is_blue(shot);
}

// The start-up notice: a red box of eight rows, columns 15-65, on the main screen.
bool notice(const Screenshot& shot) {
    return is(cell_colours(shot, 1, 1).background, grey) &&
           is(cell_colours(shot, layout::startup_notice_row, 15).background, red) &&
           is(cell_colours(shot, layout::startup_notice_row + 7, 65).background, red);
}

// The card summary: a box of yellow text on `box`, its seven lines inside a frame of 23 columns.
bool card_summary(const Screenshot& shot, Rgb box, Rgb text) {
    bool some_text = false;
    for (int row = layout::card_summary_row + 1; row <= layout::card_summary_row + 7; ++row)
        for (int column = layout::card_summary_column + 2;
             column <= layout::card_summary_column + 20; ++column) {
            const CellColours cell = cell_colours(shot, row, column);
            if (!is(cell.background, box) || (cell.text && !is(*cell.text, text))) return false;
            some_text = some_text || cell.text.has_value();
        }
    return some_text;
}

bool error_box(const Screenshot& shot) {
    // The "F" of " FICHIER INTROUVABLE".
    const CellColours letter = cell_colours(shot, layout::notice_row + 1, 31);
    return is(letter.background, red) && letter.text && is(*letter.text, white);
}

class XtermColoursE2E : public StationE2E {
  protected:
    void SetUp() override {
        const std::string missing = XtermWindow::missing_programs();
        // CI installs them; elsewhere a machine without an X server skips the test.
        const bool required = std::getenv("CARDSTATION_REQUIRE_X") != nullptr;
        if (!missing.empty()) {
            ASSERT_FALSE(required) << "missing: " << missing;
            GTEST_SKIP() << "no X server to try a real terminal on (missing: " << missing << ")";
        }
        set_up_home();
        start_reader();
    }

    void start_xterm(const std::string& environment = "") {
        try {
            xterm = std::make_unique<XtermWindow>(station_command("", first_port, environment),
                                                  theme());
        } catch (const std::exception& failure) {
            if (std::getenv("CARDSTATION_REQUIRE_X")) FAIL() << failure.what();
            GTEST_SKIP() << "no X server: " << failure.what();
        }
    }

    // Through the access code, the title box and the notice to the main screen.
    void log_in_by_pixels() {
        ASSERT_TRUE(xterm->wait_until(access_prompt)) << xterm->last_map();
        xterm->type(access_code);
        ASSERT_TRUE(xterm->wait_until(title_box)) << xterm->last_map();
        xterm->press("Return");
        ASSERT_TRUE(xterm->wait_until(notice)) << xterm->last_map();
        xterm->press("Return");
        ASSERT_TRUE(xterm->wait_until(main_screen)) << xterm->last_map();
    }

    std::unique_ptr<XtermWindow> xterm;
};

TEST_F(XtermColoursE2E, ThePcColoursWhereTheTerminalHas256) {
    ASSERT_NO_FATAL_FAILURE(start_xterm());
    ASSERT_NO_FATAL_FAILURE(log_in_by_pixels());

    xterm->type("l");
    EXPECT_TRUE(xterm->wait_until([](const Screenshot& shot) {
        return card_summary(shot, brown, yellow);
    })) << xterm->last_map();
    // The title bar's shading: yellow and brown, pixel by pixel, in every shaded cell.
    for (int column : {1, 20, 80})
        EXPECT_TRUE(alternates(xterm->last(), 1, column, yellow, brown)) << "column " << column;
    xterm->press("Return");
    ASSERT_TRUE(xterm->wait_until(main_screen)) << xterm->last_map();

    std::filesystem::remove(home() / "INF_CART.ASC");
    xterm->type("i");
    EXPECT_TRUE(xterm->wait_until(error_box)) << xterm->last_map();
}

TEST_F(XtermColoursE2E, TheTerminalsOwnPaletteWhenAskedFor) {
    ASSERT_NO_FATAL_FAILURE(start_xterm("CARDSTATION_PALETTE=terminal"));
    ASSERT_NO_FATAL_FAILURE(log_in_by_pixels());
    xterm->type("l");
    EXPECT_TRUE(xterm->wait_until([](const Screenshot& shot) {
        return card_summary(shot, theme_brown, yellow);
    })) << xterm->last_map();
}

}  // namespace
}  // namespace station::e2e
