#include "ui/toolkit.h"

#include "base/cp850.h"
#include "console/keys.h"
#include "console/platform.h"
#include "ui/layout.h"

namespace station {

Ui::Ui(Platform& p) : platform(p), screen(p.screen()) {}

std::string next_key(Platform& platform) {
    for (;;) {
        std::string key = platform.read_key_now();
        if (!key.empty()) return key;
        platform.wait(std::nullopt);
    }
}

std::string upper_case_key(std::string key) {
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

void clear_work_area(Ui& ui) {
    ui.screen.set_colours(colour::grey, colour::blue);
    for (int row = layout::cleared_top_row; row <= layout::work_area_bottom_row; ++row) {
        ui.screen.move_cursor(row, layout::inner_left_column);
        ui.screen.write_line(std::string(layout::inner_width, ' '));
    }
}

std::string wait_key(Ui& ui) {
    return upper_case_key(next_key(ui.platform));
}

void press_any_key(Ui& ui) {
    Screen& screen = ui.screen;
    screen.move_cursor(layout::key_prompt_blank_row, layout::key_prompt_blank_column);
    screen.write_line(std::string(layout::key_prompt_blank_width, ' '));
    screen.reset_scroll_band();
    screen.set_colours(colour::yellow, colour::grey);
    screen.move_cursor(layout::help_row, 1);
    screen.write_text(std::string(Screen::columns, ' '));
    screen.move_cursor(layout::help_row, layout::key_prompt_column);
    screen.write_text("APPUYER sur une TOUCHE"_cp);
    if (wait_key(ui) == key::esc) {
        screen.set_colours(colour::grey, colour::blue);
        screen.clear_screen();
        leave_station(ui.platform);
    }
}

void show_help(Ui& ui, std::string_view text) {
    ui.help_text = std::string(text);
    show_help_line(ui);
}

void show_help_line(Ui& ui) {
    Screen& screen = ui.screen;
    screen.reset_scroll_band();
    screen.set_colours(colour::black, colour::grey);
    screen.move_cursor(layout::help_row, 1);
    screen.write_text(std::string(Screen::columns, ' '));
    screen.move_cursor(layout::help_row, 1);
    screen.write_text(ui.help_text);
}

HelpRowNotice::HelpRowNotice(Ui& ui, std::string_view text)
    : screen_(ui.screen),
      cursor_row_(screen_.cursor_row()),
      cursor_column_(screen_.cursor_column()),
      foreground_(screen_.foreground()),
      background_(screen_.background()),
      band_top_(screen_.band_top()),
      band_bottom_(screen_.band_bottom()) {
    for (int column = 1; column <= Screen::columns; ++column)
        row_[static_cast<std::size_t>(column - 1)] = screen_.cell(layout::help_row, column);
    screen_.reset_scroll_band();
    screen_.set_colours(colour::black, colour::grey);
    screen_.move_cursor(layout::help_row, 1);
    screen_.write_text(std::string(Screen::columns, ' '));
    screen_.move_cursor(layout::help_row, 1);
    screen_.write_text(text);
}

HelpRowNotice::~HelpRowNotice() {
    screen_.reset_scroll_band();
    for (int column = 1; column <= Screen::columns; ++column) {
        const Cell& cell = row_[static_cast<std::size_t>(column - 1)];
        screen_.set_colours(cell.fg, cell.bg);
        screen_.move_cursor(layout::help_row, column);
        screen_.write_text(std::string(1, static_cast<char>(cell.ch)));
    }
    screen_.set_scroll_band(band_top_, band_bottom_);
    screen_.move_cursor(cursor_row_, cursor_column_);
    screen_.set_colours(foreground_, background_);
}

void leave_station(Platform& platform) {
    platform.leave_installation_directory();
    platform.end_program();
}

}  // namespace station
