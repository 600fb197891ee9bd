// Looking at the screen model in tests. Expected texts are written as the operator sees them, in
// UTF-8 ("│ ▒▒ Logiciel:"), and a failure prints the whole screen with its colours.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace station::testing {

// Row `row` as UTF-8, all 80 columns.
std::string row_text(const Screen& screen, int row);
// Columns first..last of `row` as UTF-8.
std::string text_at(const Screen& screen, int row, int first, int last);
// The whole screen: one line a row, then each row's colour runs as "column-column fg/bg".
std::string screen_dump(const Screen& screen);

// Row `row` reads `expected` from column `column` on (only as far as `expected` goes).
::testing::AssertionResult row_is(const Screen& screen, int row, std::string_view expected,
                                  int column = 1);
// Every cell of row `row`, columns first..last, has foreground `fg` and background `bg`.
::testing::AssertionResult colours_are(const Screen& screen, int row, int first, int last, int fg,
                                       int bg);
// The screen reads exactly `expected`: 25 lines (a leading newline is allowed), trailing blanks of
// each row ignored.
::testing::AssertionResult screen_is(const Screen& screen, std::string_view expected);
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
