#include "tests/harness/screen_check.h"

#include <sstream>
#include <vector>

#include "console/cp850.h"
#include "ui/layout.h"

namespace station::testing {

std::string row_text(const Screen& screen, int row) {
    return text_at(screen, row, 1, Screen::columns);
}

std::string text_at(const Screen& screen, int row, int first, int last) {
    return cp850::to_utf8(screen.text(row, first, last));
}

static std::string colour_runs(const Screen& screen, int row) {
    std::ostringstream out;
    int start = 1;
    for (int column = 2; column <= Screen::columns + 1; ++column) {
        const Cell& a = screen.cell(row, start);
        if (column <= Screen::columns) {
            const Cell& b = screen.cell(row, column);
            if (a.fg == b.fg && a.bg == b.bg) continue;
        }
        out << ' ' << start << '-' << column - 1 << ':' << int(a.fg) << '/' << int(a.bg);
        start = column;
    }
    return out.str();
}

std::string screen_dump(const Screen& screen) {
    std::ostringstream out;
    out << "screen (cursor " << screen.cursor_row() << "," << screen.cursor_column() << "):\n";
    for (int row = 1; row <= Screen::rows; ++row) {
        char number[8];
        std::snprintf(number, sizeof number, "%2d|", row);
        out << number << row_text(screen, row) << "|\n";
    }
    out << "colours (columns:fg/bg):\n";
    for (int row = 1; row <= Screen::rows; ++row)
        out << row << ":" << colour_runs(screen, row) << "\n";
    return out.str();
}

::testing::AssertionResult row_is(const Screen& screen, int row, std::string_view expected,
                                  int column) {
    const std::string wanted = cp850::from_utf8(expected);
    const int last = std::min<int>(Screen::columns, column + static_cast<int>(wanted.size()) - 1);
    if (column + static_cast<int>(wanted.size()) - 1 <= Screen::columns &&
        screen.text(row, column, last) == wanted)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "row " << row << " from column " << column << "\n  expected: \"" << expected
           << "\"\n  actual:   \"" << text_at(screen, row, column, last) << "\"\n"
           << screen_dump(screen);
}

::testing::AssertionResult colours_are(const Screen& screen, int row, int first, int last, int fg,
                                       int bg) {
    for (int column = first; column <= last; ++column) {
        const Cell& cell = screen.cell(row, column);
        if (cell.fg != fg || cell.bg != bg)
            return ::testing::AssertionFailure()
                   << "row " << row << " column " << column << " is " << int(cell.fg) << " on "
                   << int(cell.bg) << ", expected " << fg << " on " << bg << " for columns "
                   << first << "-" << last << "\n"
                   << screen_dump(screen);
    }
    return ::testing::AssertionSuccess();
}

static std::string without_trailing_blanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

::testing::AssertionResult screen_is(const Screen& screen, std::string_view expected) {
    if (!expected.empty() && expected.front() == '\n') expected.remove_prefix(1);
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in{std::string(expected)};
    while (std::getline(in, line)) lines.push_back(line);
    lines.resize(Screen::rows);
    std::ostringstream differences;
    for (int row = 1; row <= Screen::rows; ++row) {
        const std::string actual = without_trailing_blanks(row_text(screen, row));
        const std::string wanted = without_trailing_blanks(lines[row - 1]);
        if (actual != wanted)
            differences << "row " << row << "\n  expected: |" << wanted << "|\n  actual:   |"
                        << actual << "|\n";
    }
    if (differences.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences.str() << screen_dump(screen);
}

::testing::AssertionResult screen_shows(const Screen& screen, std::string_view text) {
    for (int row = 1; row <= Screen::rows; ++row)
        if (row_text(screen, row).find(text) != std::string::npos)
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no row shows \"" << text << "\"\n"
                                         << screen_dump(screen);
}

::testing::AssertionResult work_area_is_blank(const Screen& screen) {
    for (int row = layout::cleared_top_row; row <= layout::work_area_bottom_row; ++row)
        if (auto blank = row_is(screen, row, std::string(layout::inner_width, ' '),
                                layout::inner_left_column);
            !blank)
            return blank;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult centred_box_is(const Screen& screen, int top_row,
                                          const std::vector<std::string>& lines) {
    const int width = static_cast<int>(cp850::from_utf8(lines.at(0)).size());
    const int left = (Screen::columns - width) / 2;
    std::string rule;
    for (int i = 0; i < width; ++i) rule += "─";
    auto check = row_is(screen, top_row, "┌" + rule + "┐", left);
    int row = top_row;
    for (const std::string& line : lines) {
        ++row;
        if (check) check = row_is(screen, row, "│" + line + "│", left);
        if (check)
            check = colours_are(screen, row, left, left + width + 1, colour::yellow, colour::brown);
    }
    if (check) check = row_is(screen, row + 1, "└" + rule + "┘", left);
    return check;
}

::testing::AssertionResult notice_is(const Screen& screen, int top_row, std::string_view line) {
    return centred_box_is(screen, top_row, {std::string(line)});
}

}  // namespace station::testing
