#include "ui/message_box.h"

#include <algorithm>

#include "base/cp850.h"

namespace station {

std::string frame_rule(std::size_t width) {
    std::string rule;
    for (std::size_t i = 0; i < width; ++i) rule += "─"_cp;
    return rule;
}

void show_framed_message(Ui& ui, int top_row, int left_column,
                         const std::vector<std::string>& lines, BoxColours colours) {
    Screen& screen = ui.screen;
    std::size_t width = 0;
    for (const std::string& line : lines) width = std::max(width, line.size());
    // A box wider than the screen would start left of column 1: it starts there instead.
    const int left = left_column != 0
                         ? left_column
                         : std::max(1, (Screen::columns - static_cast<int>(width)) / 2);
    const std::string rule = frame_rule(width);

    screen.set_colours(colours.frame, colours.background);
    screen.move_cursor(top_row, left);
    screen.write_text("┌"_cp);
    screen.write_text(rule);
    screen.write_text("┐"_cp);
    int row = top_row;
    for (const std::string& line : lines) {
        screen.move_cursor(++row, left);
        screen.write_text("│"_cp);
        screen.set_colours(colours.text, colours.background);
        screen.write_text(line);
        screen.set_colours(colours.frame, colours.background);
        screen.write_line("│"_cp);
    }
    screen.move_cursor(row + 1, left);
    screen.write_text("└"_cp);
    screen.write_text(rule);
    screen.write_line("┘"_cp);
}

void show_notice(Ui& ui, int top_row, std::string_view line) {
    show_framed_message(ui, top_row, 0, {std::string(line)}, yellow_on_brown);
}

}  // namespace station
