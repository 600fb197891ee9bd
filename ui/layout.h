// Where things stand on the station's 80x25 screen: the regions every screen shares, inside the
// frame that the main screen draws.
#pragma once

#include "console/screen.h"

namespace station::layout {

inline constexpr int bar_row = 1;  // the menu bar, or the running operation's title bar
inline constexpr int frame_top_row = 2;
inline constexpr int work_area_top_row = 3;  // the work area: rows 3-21 inside the frame
inline constexpr int cleared_top_row = 4;    // clear_work_area blanks rows 4-21
inline constexpr int work_area_bottom_row = 21;
inline constexpr int separator_row = 22;
inline constexpr int status_row = 23;
inline constexpr int frame_bottom_row = 24;
inline constexpr int help_row = 25;

// The top row of the station's usual one-line box, and of the error box.
inline constexpr int notice_row = 10;
// The top rows (and left columns, of the boxes that are not centred) of the other boxes.
inline constexpr int startup_notice_row = 7;
inline constexpr int card_type_choice_row = 8, card_type_choice_column = 26;
inline constexpr int card_summary_row = 8, card_summary_column = 28;
inline constexpr int result_box_row = 9;          // the card programmed, or its code refused
inline constexpr int failed_result_box_row = 11;  // the card not programmed

// The start-up screens: "CODE D'ACCES: ----" on its row, the four places of the code after its
// blank; the title box's top left corner.
inline constexpr int access_row = 12, access_prompt_column = 29, access_code_column = 43;
inline constexpr int title_box_row = 4, title_box_column = 21;

// How many shaded cells come before the title in each operation's title bar.
inline constexpr int reading_title_shading = 32;
inline constexpr int programming_title_shading = 30;
inline constexpr int recharge_title_shading = 31;
inline constexpr int erasing_title_shading = 31;
inline constexpr int information_title_shading = 31;

inline constexpr int inner_left_column = 2;  // columns 2-79 lie between the frame's sides
inline constexpr int inner_width = Screen::columns - 2;

// Before its prompt, press_any_key blanks this row inside the frame, one column in from each side.
inline constexpr int key_prompt_blank_row = 20;
inline constexpr int key_prompt_blank_column = inner_left_column + 1;
inline constexpr int key_prompt_blank_width = inner_width - 2;
// Where "APPUYER sur une TOUCHE" starts on the help row.
inline constexpr int key_prompt_column = 30;

}  // namespace station::layout
