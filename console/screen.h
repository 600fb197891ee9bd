// The station's 80x25 text screen as a model: every routine writes here, and the terminal front end
// only copies it to the real terminal. Rows and columns count from 1, as the station's routines do.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/pc_colours.h"

namespace station {

struct Cell {
    std::uint8_t ch = ' ';            // CP850 byte
    std::uint8_t fg = colour::grey;   // 0-15, 16-31 blinking
    std::uint8_t bg = colour::black;  // 0-15; only the low three bits show
    bool operator==(const Cell&) const = default;
};

class Screen {
  public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;

    // The console operations every screen of the station is drawn with.
    void move_cursor(int row, int column);
    void set_colours(int foreground, int background);
    void write_text(std::string_view text);
    void write_line(std::string_view text);
    void set_scroll_band(int top, int bottom);
    void reset_scroll_band();
    void clear_band();
    void clear_screen();

    const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
    // The CP850 characters of row `row`, columns first..last.
    std::string text(int row, int first = 1, int last = columns) const;
    int cursor_row() const { return row_; }
    int cursor_column() const { return column_; }
    bool wrap_pending() const { return wrap_pending_; }
    int foreground() const { return fg_; }
    int background() const { return bg_; }
    int band_top() const { return band_top_; }
    int band_bottom() const { return band_bottom_; }

    // Grows by one on every change of a row, so a front end can tell what it has not yet shown.
    std::uint64_t row_version(int row) const { return versions_[row - 1]; }

  private:
    void put(std::uint8_t ch);
    void line_feed();
    void fill_row(int row);
    void touch(int row) { ++versions_[row - 1]; }

    std::array<std::array<Cell, columns>, rows> cells_{};
    std::array<std::uint64_t, rows> versions_{};
    int row_ = 1, column_ = 1;
    bool wrap_pending_ = false;
    std::uint8_t fg_ = colour::grey, bg_ = colour::black;
    int band_top_ = 1, band_bottom_ = rows;
};

}  // namespace station
