#include "ui/message_box.h"

#include <algorithm>

#include "console/cp850.h"
#include "console/errors.h"
#include "ui/toolkit.h"

namespace station {

std::string frame_rule(std::size_t width) {
    std::string rule;
    for (std::size_t i = 0; i < width; ++i) rule += "─"_cp;
    return rule;
}

void show_framed_message(Ui& ui, int top_row, int left_column, int line_count, int frame_colour,
                         int text_colour, int background) {
    if (line_count < 0 || line_count > 10) raise_error(error::subscript_out_of_range);
    Screen& screen = ui.screen;
    std::size_t width = 0;
    for (int k = 1; k <= line_count; ++k) width = std::max(width, ui.message_lines[k].size());
    // A box wider than the screen would start left of column 1: it starts there instead.
    const int left = left_column != 0
                         ? left_column
                         : std::max(1, (Screen::columns - static_cast<int>(width)) / 2);
    const std::string rule = frame_rule(width);

    screen.set_colours(frame_colour, background);
    screen.move_cursor(top_row, left);
    screen.write_text("┌"_cp);
    screen.write_text(rule);
    screen.write_text("┐"_cp);
    for (int k = 1; k <= line_count; ++k) {
        screen.move_cursor(top_row + k, left);
        screen.write_text("│"_cp);
        screen.set_colours(text_colour, background);
        screen.write_text(ui.message_lines[k]);
        screen.set_colours(frame_colour, background);
        screen.write_line("│"_cp);
    }
    screen.move_cursor(top_row + line_count + 1, left);
    screen.write_text("└"_cp);
    screen.write_text(rule);
    screen.write_line("┘"_cp);
}

void show_notice(Ui& ui, int top_row, std::string_view line) {
    ui.message_lines[1] = std::string(line);
    show_framed_message(ui, top_row, 0, 1, colour::yellow, colour::yellow, colour::brown);
}

}  // namespace station
