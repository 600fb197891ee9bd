// Looking at the screen model in tests. Expected screens are written as the operator sees them,
// in UTF-8, with their colours marked inline:
//
//     EXPECT_TRUE(rows_are(screen(), legend, 10, R"(
//     │                       {b:┌──────────────────────────────┐}                       │
//     │                       {b:│ CONFIRMER L'EFFACEMENT (O/N) │}                       │
//     │                       {b:└──────────────────────────────┘}                       │)"));
//
// "{b:text}" is text in the colours the fixture's legend names b; text outside such a run is in
// the legend's plain colours, or is not looked at for its colours when the legend has none.
// A pair without a name is written with the colours' own names, "{light_green/blue:text}".
// A blank shows no text colour: only its background is compared. A row that stops short of
// column 80 goes on in plain blanks, or in blanks of its last run's colours when that run is left
// open ("{h: Aide: ..." is a help line). "\{", "\}" and "\\" stand for the characters themselves.
//
// A failure shows the rows that differ and prints the whole screen in the same form, ready to be
// pasted as the expectation.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/pc_colours.h"
#include "console/screen.h"

namespace station::testing {

struct ColourPair {
    int fg;
    int bg;
    bool operator==(const ColourPair&) const = default;
};

// The names a fixture gives to the colour pairs of its screens, declared once.
struct Legend {
    std::optional<ColourPair> plain;  // of text outside a run; none: its colours are not checked
    std::vector<std::pair<std::string, ColourPair>> names;
};

// The colour pairs of the station's screens, by the names their expectations give them.
inline const std::vector<std::pair<std::string, ColourPair>> station_colour_names = {
    {"w", {colour::white, colour::blue}},       // the frame, blanked rows, inactive form boxes
    {"g", {colour::grey, colour::blue}},        // text in the work area
    {"b", {colour::yellow, colour::brown}},     // title bars, message boxes, the active form box
    {"h", {colour::black, colour::grey}},       // the help line and the status line
    {"k", {colour::yellow, colour::grey}},      // "APPUYER sur une TOUCHE"
    {"e", {colour::white, colour::light_red}},  // the error box and the start-up notice
    {"l", {colour::red, colour::white}},        // the menu's letters
    {"n", {colour::black, colour::white}},      // the rest of the menu bar
    {"a", {colour::blue, colour::white}},       // the access prompt's help
    {"y", {colour::yellow, colour::blue}},      // the access code as it is typed
    {"d", {colour::grey, colour::black}},       // an untouched screen, and the one left at the end
};

// Rows first_row.. of the screen, whole, are as `expected` (a leading newline is allowed).
::testing::AssertionResult rows_are(const Screen& screen, const Legend& legend, int first_row,
                                    std::string_view expected);
// The whole screen is as `expected`: 25 rows; rows left out are blank in the plain colours.
::testing::AssertionResult screen_is(const Screen& screen, const Legend& legend,
                                     std::string_view expected);
// Row `row` reads `expected` from column `column` on, only as far as `expected` goes.
::testing::AssertionResult row_is(const Screen& screen, const Legend& legend, int row,
                                  std::string_view expected, int column = 1);

// `text` with its braces and backslashes escaped, to stand in an expectation as it is.
std::string literal_text(std::string_view text);
// The whole screen as an expectation in `legend`'s names, with the cursor's place.
std::string screen_dump(const Screen& screen, const Legend& legend = {});

// Text only, colours not looked at; `expected` is plain text, braces included.
// Row `row` as UTF-8, all 80 columns.
std::string row_text(const Screen& screen, int row);
// Columns first..last of `row` as UTF-8.
std::string text_at(const Screen& screen, int row, int first, int last);
// Row `row` reads `expected` from column `column` on (only as far as `expected` goes).
::testing::AssertionResult row_is(const Screen& screen, int row, std::string_view expected,
                                  int column = 1);
// Some row of the screen contains `text`.
::testing::AssertionResult screen_shows(const Screen& screen, std::string_view text);
// Rows 4-21 inside the frame are blank, as clear_work_area leaves them.
::testing::AssertionResult work_area_is_blank(const Screen& screen);
// A centred yellow-on-brown box of `lines` (all of one length) from `top_row`, as the reader's
// prompts and result boxes are drawn; notice_is for the usual one-line box.
::testing::AssertionResult centred_box_is(const Screen& screen, int top_row,
                                          const std::vector<std::string>& lines);
::testing::AssertionResult notice_is(const Screen& screen, int top_row, std::string_view line);

}  // namespace station::testing
