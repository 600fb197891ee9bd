// terminal_census WALK-FILE CONTROL LOG: replays the screens of bench/screen_walk on this
// terminal (TERM, LC_ALL) through the station's own terminal front end, one screen for each line
// read from CONTROL (a FIFO), and writes to LOG a line for each screen drawn:
//   <index> <model bytes> <step>
// where the model is what a good encoder of the change needs at least on this terminal: only the
// cells that look different, the cheapest cursor move to each run of them (or the cells between
// rewritten when that is cheaper), erase to end of line and repeat where they are cheaper, and a
// colour, attribute or character set change only where it changes. bench/terminal_census.sh
// counts what the station and tmux send for the same screens.
#include <langinfo.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/cp850.h"
#include "console/terminal_charset.h"
#include "console/terminal_colours.h"
#include "console/terminal_description.h"
#include "console/terminal_display.h"


namespace station {
namespace {

struct WalkScreen {
    std::string step;
    std::string cells;  // 25 x 80 x (character, foreground, background)
};

std::vector<WalkScreen> read_walk(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<WalkScreen> walk;
    std::string step;
    while (std::getline(in, step)) {
        std::string cells(Screen::rows * Screen::columns * 3, '\0');
        if (!in.read(cells.data(), static_cast<std::streamsize>(cells.size()))) break;
        walk.push_back({step, cells});
    }
    if (walk.empty()) throw std::runtime_error(std::string("no screens in ") + path);
    return walk;
}

void fill(Screen& screen, const std::string& cells) {
    std::size_t at = 0;
    for (int row = 1; row <= Screen::rows; ++row)
        for (int column = 1; column <= Screen::columns; ++column, at += 3) {
            screen.set_colours(static_cast<std::uint8_t>(cells[at + 1]),
                               static_cast<std::uint8_t>(cells[at + 2]));
            screen.move_cursor(row, column);
            screen.write_text(cells.substr(at, 1));
        }
}

// ---- the model

std::string cap(const char* name) {
    return terminfo::sequence(name);
}

std::size_t length_of(const std::string& capability, int a, int b = 0) {
    if (capability.empty()) return 1000;
    return terminfo::with(capability, a, b).size();
}

// A cell as the terminal shows it.
struct Look {
    std::string text;  // the bytes of its character
    bool line_drawing = false;
    TerminalLook colours;
    bool blank = false;  // shows only its background (and reverse video)
};

bool same_look(const Look& a, const Look& b) {
    if (a.blank && b.blank && !a.colours.reverse && !b.colours.reverse)
        return a.colours.background == b.colours.background;
    return a.text == b.text && a.line_drawing == b.line_drawing && a.colours == b.colours;
}

class Model {
  public:
    Model() {
        const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        const int colours = std::max(0, terminfo::number("colors"));
        const auto has = [&](char32_t character) {
            char bytes[MB_LEN_MAX];
            std::mbstate_t state{};
            return utf8 || std::wcrtomb(bytes, static_cast<wchar_t>(character), &state) !=
                               static_cast<std::size_t>(-1);
        };
        const std::string acsc = cap("acsc");
        for (int byte = 0; byte < 256; ++byte) {
            const Glyph glyph = glyph_for(cp850::to_unicode(static_cast<std::uint8_t>(byte)), has);
            Look& look = looks_[byte];
            if (glyph.line_drawing) {
                look.line_drawing = true;
                look.text = std::string(1, glyph.line_drawing);
                for (std::size_t i = 0; i + 1 < acsc.size(); i += 2)
                    if (acsc[i] == glyph.line_drawing) look.text = std::string(1, acsc[i + 1]);
            } else {
                char bytes[MB_LEN_MAX];
                std::mbstate_t state{};
                const std::size_t n =
                    std::wcrtomb(bytes, static_cast<wchar_t>(glyph.character), &state);
                look.text = n == static_cast<std::size_t>(-1) ? "?" : std::string(bytes, n);
                look.blank = glyph.character == U' ';
            }
        }
        colours_ = colours;
        bce_ = terminfo::flag("bce");
        cup_ = cap("cup");
        hpa_ = cap("hpa");
        cuf_ = cap("cuf");
        cuf1_ = cap("cuf1");
        cr_ = cap("cr");
        cud1_ = cap("cud1");
        el_ = cap("el");
        rep_ = cap("rep");
        setaf_ = cap("setaf");
        setab_ = cap("setab");
        sgr0_ = cap("sgr0");
        bold_ = cap("bold");
        blink_ = cap("blink");
        rev_ = cap("rev");
        smacs_ = cap("smacs");
        rmacs_ = cap("rmacs");
        clear_ = cap("clear");
        const std::string acs_off = rmacs_;
        sgr0_ends_acs_ = !acs_off.empty() && sgr0_.find(acs_off) != std::string::npos;
    }

    std::vector<Look> grid(const std::string& cells) const {
        std::vector<Look> grid;
        for (std::size_t at = 0; at < cells.size(); at += 3) {
            Cell cell{static_cast<std::uint8_t>(cells[at]),
                      static_cast<std::uint8_t>(cells[at + 1]),
                      static_cast<std::uint8_t>(cells[at + 2])};
            Look look = looks_[cell.ch];
            look.colours = terminal_look(cell, colours_);
            grid.push_back(look);
        }
        return grid;
    }

    // The least bytes from `before` (nothing: a terminal to clear first) to `after`.
    std::size_t change(const std::optional<std::vector<Look>>& before,
                       const std::vector<Look>& after) {
        std::size_t bytes = 0;
        std::vector<Look> shown;
        if (before) {
            shown = *before;
        } else {
            bytes += clear_.size() + sgr0_.size();
            current_ = TerminalLook{};
            acs_ = false;
            Look cleared;
            cleared.text = " ";
            cleared.blank = true;
            shown.assign(after.size(), cleared);
            row_ = column_ = 0;
        }
        for (int row = 0; row < Screen::rows; ++row) bytes += change_row(shown, after, row);
        return bytes;
    }

  private:
    std::size_t move_cost(int row, int column) const {
        std::size_t best = length_of(cup_, row, column);
        if (row_ < 0) return best;
        if (row == row_) {
            if (column == column_) return 0;
            best = std::min(best, length_of(hpa_, column));
            if (column > column_)
                best = std::min({best, length_of(cuf_, column - column_),
                                 cuf1_.size() * static_cast<std::size_t>(column - column_)});
            else
                best = std::min(best, cr_.size() + (column ? length_of(cuf_, column) : 0));
        } else if (row == row_ + 1 && column == 0 && !cud1_.empty()) {
            best = std::min(best, cr_.size() + cud1_.size());
        }
        return best;
    }

    // What turns the current colours and attributes into `wanted` costs; a blank's text colour
    // is free to stay.
    std::size_t colour_cost(const Look& cell, bool update) {
        TerminalLook wanted = cell.colours;
        if (cell.blank && !wanted.reverse) wanted.foreground = current_.foreground;
        std::size_t bytes = 0;
        const bool drops = (current_.bold && !wanted.bold) || (current_.blink && !wanted.blink) ||
                           (current_.reverse && !wanted.reverse);
        TerminalLook now = current_;
        bool acs = acs_;
        if (drops) {
            bytes += sgr0_.size();
            now = TerminalLook{};
            if (sgr0_ends_acs_) acs = false;
        }
        if (wanted.bold && !now.bold) bytes += bold_.size();
        if (wanted.blink && !now.blink) bytes += blink_.size();
        if (wanted.reverse && !now.reverse) bytes += rev_.size();
        if (wanted.foreground >= 0 && wanted.foreground != now.foreground)
            bytes += length_of(setaf_, wanted.foreground);
        if (wanted.background >= 0 && wanted.background != now.background)
            bytes += length_of(setab_, wanted.background);
        if (cell.line_drawing != acs) bytes += (cell.line_drawing ? smacs_ : rmacs_).size();
        if (update) {
            current_ = wanted;
            acs_ = cell.line_drawing;
        }
        return bytes;
    }

    // Writing the cells first..last of a row, from the cursor at `first`.
    std::size_t write_cost(const std::vector<Look>& after, int row, int first, int last,
                           bool update) {
        const TerminalLook saved = current_;
        const bool saved_acs = acs_;
        std::size_t bytes = 0;
        for (int column = first; column <= last;) {
            const Look& cell = after[row * Screen::columns + column];
            int run = 1;
            while (column + run <= last &&
                   same_look(after[row * Screen::columns + column + run], cell) &&
                   after[row * Screen::columns + column + run].text == cell.text)
                ++run;
            bytes += colour_cost(cell, true);
            std::size_t plain = cell.text.size() * static_cast<std::size_t>(run);
            // A terminal may not repeat a character of several bytes (tmux 3.3 draws it once).
            if (!rep_.empty() && run > 1 && cell.text.size() == 1) {
                const std::size_t repeat =
                    cell.text.size() + length_of(rep_, 'x', run) - 1;  // rep's own character
                plain = std::min(plain, repeat);
            }
            bytes += plain;
            column += run;
        }
        if (!update) {
            current_ = saved;
            acs_ = saved_acs;
        }
        return bytes;
    }

    std::size_t change_row(std::vector<Look>& shown, const std::vector<Look>& after, int row) {
        std::vector<int> changed;
        for (int column = 0; column < Screen::columns; ++column)
            if (!same_look(shown[row * Screen::columns + column],
                           after[row * Screen::columns + column]))
                changed.push_back(column);
        if (changed.empty()) return 0;
        // Erase to end of line: from the first column after which the row is blanks of one
        // background to its end.
        int tail = Screen::columns;
        const Look& last = after[row * Screen::columns + Screen::columns - 1];
        while (tail > 0 && last.blank && !last.colours.reverse &&
               after[row * Screen::columns + tail - 1].blank &&
               !after[row * Screen::columns + tail - 1].colours.reverse &&
               after[row * Screen::columns + tail - 1].colours.background ==
                   last.colours.background)
            --tail;
        const bool can_erase = !el_.empty() && (bce_ || last.colours.background < 0) &&
                               tail < Screen::columns && changed.back() >= tail;
        std::size_t bytes = 0;
        std::size_t i = 0;
        while (i < changed.size()) {
            int first = changed[i], end = first;
            ++i;
            // Join the next run when writing the cells between costs less than moving past them.
            while (i < changed.size()) {
                const int next = changed[i];
                const std::size_t gap = write_cost(after, row, end + 1, next - 1, false);
                const int saved_row = row_, saved_column = column_;
                row_ = row;
                column_ = end + 1;
                const std::size_t jump = move_cost(row, next);
                row_ = saved_row;
                column_ = saved_column;
                if (gap > jump) break;
                end = changed[i++];
            }
            if (can_erase && end >= tail) {
                bytes += move_cost(row, first);
                if (first < tail) bytes += write_cost(after, row, first, tail - 1, true);
                bytes += colour_cost(last, true) + el_.size();
                row_ = row;
                column_ = std::max(first, tail);
                break;
            }
            bytes += move_cost(row, first) + write_cost(after, row, first, end, true);
            row_ = row;
            column_ = std::min(end + 1, Screen::columns - 1);
            if (end == Screen::columns - 1) row_ = -1;  // the pending wrap: place it again
        }
        for (int column = 0; column < Screen::columns; ++column)
            shown[row * Screen::columns + column] = after[row * Screen::columns + column];
        return bytes;
    }

    Look looks_[256];
    int colours_ = 0;
    bool bce_ = false, sgr0_ends_acs_ = false;
    std::string cup_, hpa_, cuf_, cuf1_, cr_, cud1_, el_, rep_, setaf_, setab_, sgr0_, bold_,
        blink_, rev_, smacs_, rmacs_, clear_;
    TerminalLook current_;
    bool acs_ = false;
    int row_ = -1, column_ = -1;
};

int census(const char* walk_file, const char* control, const char* log_file) {
    const std::vector<WalkScreen> walk = read_walk(walk_file);
    std::FILE* commands = std::fopen(control, "r");
    std::FILE* log = std::fopen(log_file, "w");
    if (!commands || !log) throw std::runtime_error("cannot open the control or log file");
    char line[64];
    const auto next = [&] { return std::fgets(line, sizeof line, commands) != nullptr; };
    if (!next()) return 1;
    std::optional<TerminalDisplay> display;
    display.emplace();
    Model model;
    std::optional<std::vector<Look>> shown;
    Screen screen;  // one screen throughout, as the station has: its rows' versions go on
    for (std::size_t i = 0; i < walk.size(); ++i) {
        if (i > 0 && !next()) return 1;
        fill(screen, walk[i].cells);
        display->draw(screen);
        std::vector<Look> grid = model.grid(walk[i].cells);
        const std::size_t bytes = model.change(shown, grid);
        shown = std::move(grid);
        std::fprintf(log, "%zu %zu %s\n", i + 1, bytes, walk[i].step.c_str());
        std::fflush(log);
    }
    next();
    display.reset();
    return 0;
}

}  // namespace
}  // namespace station

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: terminal_census WALK-FILE CONTROL LOG\n", stderr);
        return 2;
    }
    try {
        return station::census(argv[1], argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "terminal_census: %s\n", error.what());
        return 1;
    }
}
