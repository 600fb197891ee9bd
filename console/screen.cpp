#include "console/screen.h"

#include "base/errors.h"

namespace station {

void Screen::move_cursor(int row, int column) {
    if (row < 1 || row > rows || column < 1 || column > columns)
        raise_error(error::illegal_function_call);
    row_ = row;
    column_ = column;
    wrap_pending_ = false;
}

void Screen::set_colours(int foreground, int background) {
    // A foreground of 16-31 blinks; only the low three bits of a background ever show.
    fg_ = static_cast<std::uint8_t>(foreground & 31);
    bg_ = static_cast<std::uint8_t>(background & 15);
}

void Screen::write_text(std::string_view text) {
    for (char c : text) put(static_cast<std::uint8_t>(c));
}

void Screen::write_line(std::string_view text) {
    write_text(text);
    // A line end right after column 80 takes the pending move instead of leaving an empty row.
    wrap_pending_ = false;
    line_feed();
}

void Screen::set_scroll_band(int top, int bottom) {
    if (top < 1 || bottom > rows || top > bottom) raise_error(error::illegal_function_call);
    band_top_ = top;
    band_bottom_ = bottom;
    move_cursor(top, 1);
}

void Screen::reset_scroll_band() {
    set_scroll_band(1, rows);
}

void Screen::clear_band() {
    for (int row = band_top_; row <= band_bottom_; ++row) fill_row(row);
    move_cursor(band_top_, 1);
}

void Screen::clear_screen() {
    for (int row = 1; row <= rows; ++row) fill_row(row);
    move_cursor(1, 1);
}

std::string Screen::text(int row, int first, int last) const {
    std::string out;
    for (int column = first; column <= last; ++column)
        out.push_back(static_cast<char>(cell(row, column).ch));
    return out;
}

void Screen::put(std::uint8_t ch) {
    if (wrap_pending_) {
        wrap_pending_ = false;
        line_feed();
    }
    cells_[row_ - 1][column_ - 1] = Cell{ch, fg_, bg_};
    touch(row_);
    if (column_ == columns)
        wrap_pending_ = true;
    else
        ++column_;
}

// The one line end that explicit line ends and wrapping share: at the band's bottom row the band
// scrolls; anywhere else the output moves down a row, but never below the screen and never
// scrolling a band it is not in.
void Screen::line_feed() {
    column_ = 1;
    if (row_ == band_bottom_) {
        for (int row = band_top_; row < band_bottom_; ++row) {
            cells_[row - 1] = cells_[row];
            touch(row);
        }
        fill_row(band_bottom_);
    } else if (row_ < rows) {
        ++row_;
    }
}

void Screen::fill_row(int row) {
    cells_[row - 1].fill(Cell{' ', fg_, bg_});
    touch(row);
}

}  // namespace station
