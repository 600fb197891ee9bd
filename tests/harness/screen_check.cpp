#include "tests/harness/screen_check.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "base/cp850.h"
#include "ui/layout.h"

namespace station::testing {

namespace {

// An expected cell: its character and, when they are looked at, its colours.
struct ExpectedCell {
    std::uint8_t ch;
    std::optional<ColourPair> colours;
};
using ExpectedRow = std::vector<ExpectedCell>;

constexpr std::array<std::string_view, 16> colour_names = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "grey",          "dark_grey", "light_blue", "light_green", "light_cyan",
    "light_red", "light_magenta", "yellow",    "white"};

// What an untouched screen holds: the plain colours of a dump whose legend has none.
constexpr ColourPair untouched{Cell{}.fg, Cell{}.bg};

std::string colour_word(int colour) {
    if (colour >= 0 && colour < 16) return std::string(colour_names[colour]);
    return std::to_string(colour);
}

std::optional<int> colour_from_word(std::string_view word) {
    for (std::size_t i = 0; i < colour_names.size(); ++i)
        if (colour_names[i] == word) return static_cast<int>(i);
    if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stoi(std::string(word));
}

std::optional<ColourPair> named_pair(const Legend& legend, std::string_view name) {
    for (const auto& [entry, pair] : legend.names)
        if (entry == name) return pair;
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto fg = colour_from_word(name.substr(0, slash));
    const auto bg = colour_from_word(name.substr(slash + 1));
    if (!fg || !bg) return std::nullopt;
    return ColourPair{*fg, *bg};
}

std::string pair_name(const Legend& legend, ColourPair pair) {
    for (const auto& [name, entry] : legend.names)
        if (entry == pair) return name;
    return colour_word(pair.fg) + "/" + colour_word(pair.bg);
}

struct ParseError {
    std::string message;
};

// One line of an expectation as cells, from `column` on. A run left open at the line's end goes
// on to column 80.
ExpectedRow parse_row(const Legend& legend, std::string_view line, int column) {
    ExpectedRow cells;
    std::optional<ColourPair> colours = legend.plain;
    bool in_run = false;
    std::string text;  // UTF-8 waiting to become cells in `colours`
    auto flush = [&] {
        for (char c : cp850::from_utf8(text))
            cells.push_back({static_cast<std::uint8_t>(c), colours});
        text.clear();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size() &&
            std::string_view("{}\\").find(line[i + 1]) != std::string_view::npos) {
            text += line[++i];
        } else if (c == '{' && !in_run) {
            const std::size_t colon = line.find(':', i);
            if (colon == std::string_view::npos)
                throw ParseError{"a run without ':' in: " + std::string(line)};
            const std::string_view name = line.substr(i + 1, colon - i - 1);
            const auto pair = named_pair(legend, name);
            if (!pair) throw ParseError{"no colours are named \"" + std::string(name) + "\""};
            flush();
            colours = pair;
            in_run = true;
            i = colon;
        } else if (c == '}' && in_run) {
            flush();
            colours = legend.plain;
            in_run = false;
        } else {
            text += c;
        }
    }
    flush();
    if (in_run) {
        const std::size_t end = static_cast<std::size_t>(Screen::columns - column + 1);
        if (cells.size() < end) cells.resize(end, ExpectedCell{' ', colours});
    }
    return cells;
}

// The lines of an expectation, a leading newline left out.
std::vector<std::string> expectation_lines(std::string_view expected) {
    if (!expected.empty() && expected.front() == '\n') expected.remove_prefix(1);
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in{std::string(expected)};
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Plain blanks up to column 80.
ExpectedRow whole_row(ExpectedRow cells, const Legend& legend) {
    cells.resize(Screen::columns, ExpectedCell{' ', legend.plain});
    return cells;
}

bool cell_matches(const Cell& cell, const ExpectedCell& expected) {
    if (cell.ch != expected.ch) return false;
    if (!expected.colours) return true;
    if (cell.bg != expected.colours->bg) return false;
    return cell.ch == ' ' || cell.fg == expected.colours->fg;
}

std::string escaped(std::uint8_t ch) {
    return literal_text(cp850::to_utf8(std::string(1, static_cast<char>(ch))));
}

// One cell of a row as an expectation shows it: in a run of `run`'s colours, or unmarked.
struct ShownCell {
    std::uint8_t ch;
    std::uint8_t bg;
    std::optional<ColourPair> run;
};

bool blank(const Cell& cell) {
    return cell.ch == ' ';
}

// Whether the blanks from `column` on stay in `run`: they lead to more of its text, or to the
// row's end.
bool blanks_stay_in_run(const Screen& screen, int row, int column, ColourPair run) {
    for (; column <= Screen::columns; ++column) {
        const Cell& cell = screen.cell(row, column);
        if (cell.bg != run.bg) return false;
        if (!blank(cell)) return cell.fg == run.fg;
    }
    return true;
}

// The colours of the text that the blanks from `column` on lead to on the same background.
std::optional<ColourPair> colours_led_to(const Screen& screen, int row, int column) {
    const int bg = screen.cell(row, column).bg;
    for (; column <= Screen::columns && screen.cell(row, column).bg == bg; ++column)
        if (!blank(screen.cell(row, column))) return ColourPair{screen.cell(row, column).fg, bg};
    return std::nullopt;
}

// How the cell at `column` is shown after one shown in `previous`: text in its own colours,
// unmarked when they are the plain ones. A blank goes on with the run before it when more of that
// run or the row's end follows, is plain where it can be, and else takes the colours of the text
// it leads to, or of a named pair on its background.
std::optional<ColourPair> shown_run(const Screen& screen, const Legend& legend, int row, int column,
                                    std::optional<ColourPair> previous) {
    const Cell& cell = screen.cell(row, column);
    const ColourPair plain = legend.plain.value_or(untouched);
    auto marked = [&](ColourPair pair) {
        return pair == plain ? std::nullopt : std::optional<ColourPair>(pair);
    };
    if (!blank(cell)) return marked({cell.fg, cell.bg});
    if (previous && blanks_stay_in_run(screen, row, column, *previous)) return previous;
    // Without plain colours, blanks outside a run are not looked at for theirs.
    if (!legend.plain || legend.plain->bg == cell.bg) return std::nullopt;
    if (previous && previous->bg == cell.bg) return previous;
    if (const auto led_to = colours_led_to(screen, row, column)) return led_to;
    for (const auto& [name, pair] : legend.names)
        if (pair.bg == cell.bg) return pair;
    return ColourPair{cell.fg, cell.bg};
}

std::string runs_text(const std::vector<ShownCell>& cells, const Legend& legend) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const bool opens = cells[i].run && (i == 0 || cells[i - 1].run != cells[i].run);
        const bool closes =
            cells[i].run && (i + 1 == cells.size() || cells[i + 1].run != cells[i].run);
        if (opens) out += '{' + pair_name(legend, *cells[i].run) + ':';
        out += escaped(cells[i].ch);
        if (closes) out += "}";
    }
    return out;
}

// Columns first..last of a row in the expectation's form. With `trim`, the blanks at its end are
// left out: plain ones, or else those of its last run, which is then left open.
std::string marked_text(const Screen& screen, const Legend& legend, int row, int first, int last,
                        bool trim) {
    std::vector<ShownCell> cells;
    std::optional<ColourPair> run;
    for (int column = first; column <= last; ++column) {
        run = shown_run(screen, legend, row, column, run);
        cells.push_back({screen.cell(row, column).ch, screen.cell(row, column).bg, run});
    }
    if (!trim) return runs_text(cells, legend);
    auto plain_blank = [&](const ShownCell& cell) {
        return cell.ch == ' ' && !cell.run && (!legend.plain || legend.plain->bg == cell.bg);
    };
    const std::size_t size = cells.size();
    while (!cells.empty() && plain_blank(cells.back())) cells.pop_back();
    if (cells.size() < size || cells.empty() || cells.back().ch != ' ')
        return runs_text(cells, legend);
    const ColourPair last_run = *cells.back().run;
    while (!cells.empty() && cells.back().ch == ' ' && cells.back().run == last_run)
        cells.pop_back();
    std::string out = runs_text(cells, legend);
    if (!cells.empty() && cells.back().run == last_run)
        out.pop_back();  // its "}"
    else
        out += '{' + pair_name(legend, last_run) + ':';
    return out;
}

std::string marked_row(const Screen& screen, const Legend& legend, int row) {
    return marked_text(screen, legend, row, 1, Screen::columns, true);
}

// Compares rows first_row.. with `rows`, each from `column` on.
::testing::AssertionResult compare(const Screen& screen, const Legend& legend, int first_row,
                                   const std::vector<ExpectedRow>& rows,
                                   const std::vector<std::string>& lines, int column) {
    // A row that differs is shown with every colour marked, the untouched ones aside.
    const Legend strict{legend.plain.value_or(untouched), legend.names};
    std::ostringstream differences;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = first_row + static_cast<int>(i);
        const int last = column + static_cast<int>(rows[i].size()) - 1;
        bool same = row <= Screen::rows && last <= Screen::columns;
        for (int c = column; same && c <= last; ++c)
            same = cell_matches(screen.cell(row, c), rows[i][c - column]);
        if (same) continue;
        differences << "row " << row;
        if (column != 1) differences << " from column " << column;
        differences << "\n  expected: |" << lines[i] << "|\n";
        if (row <= Screen::rows)
            differences << "  actual:   |"
                        << marked_text(screen, strict, row, column, std::min(last, Screen::columns),
                                       column == 1 && last == Screen::columns)
                        << "|\n";
    }
    if (differences.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences.str() << screen_dump(screen, legend);
}

::testing::AssertionResult check_rows(const Screen& screen, const Legend& legend, int first_row,
                                      std::vector<std::string> lines, int column, bool whole) {
    std::vector<ExpectedRow> rows;
    try {
        for (const std::string& line : lines) {
            ExpectedRow cells = parse_row(legend, line, column);
            rows.push_back(whole ? whole_row(std::move(cells), legend) : std::move(cells));
        }
    } catch (const ParseError& error) {
        return ::testing::AssertionFailure() << error.message;
    }
    return compare(screen, legend, first_row, rows, lines, column);
}

}  // namespace

std::string literal_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '{' || c == '}' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string screen_dump(const Screen& screen, const Legend& legend) {
    std::ostringstream out;
    out << "screen now (cursor " << screen.cursor_row() << "," << screen.cursor_column()
        << "):\nR\"(";
    for (int row = 1; row <= Screen::rows; ++row) out << "\n" << marked_row(screen, legend, row);
    out << ")\"\n";
    return out.str();
}

::testing::AssertionResult rows_are(const Screen& screen, const Legend& legend, int first_row,
                                    std::string_view expected) {
    return check_rows(screen, legend, first_row, expectation_lines(expected), 1, true);
}

::testing::AssertionResult screen_is(const Screen& screen, const Legend& legend,
                                     std::string_view expected) {
    std::vector<std::string> lines = expectation_lines(expected);
    if (lines.size() > Screen::rows)
        return ::testing::AssertionFailure() << "more than " << Screen::rows << " rows expected";
    lines.resize(Screen::rows);
    return check_rows(screen, legend, 1, lines, 1, true);
}

::testing::AssertionResult row_is(const Screen& screen, const Legend& legend, int row,
                                  std::string_view expected, int column) {
    return check_rows(screen, legend, row, {std::string(expected)}, column, false);
}

std::string row_text(const Screen& screen, int row) {
    return text_at(screen, row, 1, Screen::columns);
}

std::string text_at(const Screen& screen, int row, int first, int last) {
    return cp850::to_utf8(screen.text(row, first, last));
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
    const Legend box{std::nullopt, {{"b", {colour::yellow, colour::brown}}}};
    const int width = static_cast<int>(cp850::from_utf8(lines.at(0)).size());
    const int left = (Screen::columns - width) / 2;
    std::string rule;
    for (int i = 0; i < width; ++i) rule += "─";
    auto check = row_is(screen, top_row, "┌" + rule + "┐", left);
    int row = top_row;
    for (const std::string& line : lines) {
        ++row;
        if (check) check = row_is(screen, box, row, "{b:│" + line + "│}", left);
    }
    if (check) check = row_is(screen, row + 1, "└" + rule + "┘", left);
    return check;
}

::testing::AssertionResult notice_is(const Screen& screen, int top_row, std::string_view line) {
    return centred_box_is(screen, top_row, {std::string(line)});
}

}  // namespace station::testing
