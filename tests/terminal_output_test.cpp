// The terminal front end's encoder: whatever it sends, a terminal that does what the sequences
// say ends up showing the grid asked for, on a terminal with colours and every shortcut (erase,
// repeat, relative moves) and on one without colours or shortcuts, with line drawing.
#include "console/terminal_output.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace station {
namespace {

// A terminal of the screen's size that does what these sequences say, and fails the test on any
// it does not know, on a scroll and on a move out of the screen.
class MiniTerminal {
  public:
    explicit MiniTerminal(bool back_colour_erase) : bce_(back_colour_erase) { clear(); }

    void take(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();) i = take_one(bytes, i);
    }
    const TerminalCell& cell(int row, int column) const { return cells_[row][column]; }

  private:
    std::size_t take_one(const std::string& bytes, std::size_t i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\x1b') return escape(bytes, i + 1);
        if (c == '\r') {
            column_ = 0;
            pending_ = false;
        } else if (c == '\n') {
            EXPECT_LT(row_, Screen::rows - 1) << "a line feed at the bottom scrolls";
            ++row_;
            pending_ = false;
        } else if (c == '\b') {
            if (column_ > 0) --column_;
            pending_ = false;
        } else if (c < 0x20) {
            ADD_FAILURE() << "control character " << int(c);
        } else {
            std::size_t size = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            print(bytes.substr(i, size));
            return i + size;
        }
        return i + 1;
    }

    void print(const std::string& text) {
        if (pending_) {
            EXPECT_LT(row_, Screen::rows - 1) << "a wrap at the bottom scrolls";
            ++row_;
            column_ = 0;
            pending_ = false;
        }
        TerminalCell& cell = cells_[row_][column_];
        cell = TerminalCell{};
        std::copy(text.begin(), text.end(), cell.text.begin());
        cell.size = static_cast<std::uint8_t>(text.size());
        cell.line_drawing = line_drawing_;
        cell.blank = text == " " && !line_drawing_;
        cell.pen = pen_;
        last_ = text;
        if (column_ == Screen::columns - 1)
            pending_ = true;
        else
            ++column_;
    }

    std::size_t escape(const std::string& bytes, std::size_t i) {
        if (bytes[i] == 'M') {
            EXPECT_GT(row_, 0) << "a reverse line feed at the top scrolls";
            --row_;
            pending_ = false;
            return i + 1;
        }
        if (bytes[i] == '(') {
            line_drawing_ = bytes[i + 1] == '0';
            return i + 2;
        }
        EXPECT_EQ(bytes[i], '[');
        std::vector<int> numbers{0};
        bool any = false;
        for (++i; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c >= '0' && c <= '9') {
                numbers.back() = numbers.back() * 10 + (c - '0');
                any = true;
            } else if (c == ';') {
                numbers.push_back(0);
            } else {
                csi(c, numbers, any);
                return i + 1;
            }
        }
        ADD_FAILURE() << "unfinished sequence";
        return i;
    }

    void csi(char final, const std::vector<int>& n, bool any) {
        const int count = any && n[0] > 0 ? n[0] : 1;
        // Terminals differ on what an erase does to a pending wrap: it must not come to that.
        if (final == 'X' || final == 'K') {
            EXPECT_FALSE(pending_) << "an erase at a pending wrap";
        }
        if (final != 'm' && final != 'b') pending_ = false;
        switch (final) {
        case 'H':
            row_ = (any ? n[0] : 1) - 1;
            column_ = (n.size() > 1 ? n[1] : 1) - 1;
            break;
        case 'G': column_ = count - 1; break;
        case 'd': row_ = count - 1; break;
        case 'C': column_ += count; break;
        case 'D': column_ -= count; break;
        case 'B': row_ += count; break;
        case 'A': row_ -= count; break;
        case 'J': EXPECT_EQ(n[0], 2); clear(); break;
        case 'K': for (int c = column_; c < Screen::columns; ++c) erase(c); break;
        case 'X': for (int c = column_; c < column_ + count && c < Screen::columns; ++c) erase(c); break;
        case 'b':
            for (int k = 0; k < count; ++k) print(last_);
            break;
        case 'm': sgr(n); break;
        default: ADD_FAILURE() << "unknown sequence " << final;
        }
        EXPECT_TRUE(row_ >= 0 && row_ < Screen::rows && column_ >= 0 && column_ < Screen::columns)
            << "the cursor left the screen: " << row_ << ", " << column_;
    }

    void sgr(const std::vector<int>& n) {
        for (std::size_t k = 0; k < n.size(); ++k) {
            switch (n[k]) {
            case 0: pen_ = Pen{}; break;
            case 1: pen_.bold = true; break;
            case 5: pen_.blink = true; break;
            case 7: pen_.reverse = true; break;
            case 39: pen_.foreground = -1; break;
            case 49: pen_.background = -1; break;
            case 38: pen_.foreground = static_cast<short>(n[k + 2]); k += 2; break;
            case 48: pen_.background = static_cast<short>(n[k + 2]); k += 2; break;
            default: ADD_FAILURE() << "unknown attribute " << n[k];
            }
        }
    }

    void erase(int column) {
        TerminalCell& cell = cells_[row_][column];
        cell = TerminalCell{};
        cell.blank = true;
        cell.pen.background = bce_ ? pen_.background : -1;
    }

    void clear() {
        row_ = column_ = 0;
        pending_ = false;
        for (int r = 0; r < Screen::rows; ++r) {
            row_ = r;
            for (int c = 0; c < Screen::columns; ++c) erase(c);
        }
        row_ = 0;
    }

    bool bce_;
    TerminalCell cells_[Screen::rows][Screen::columns];
    int row_ = 0, column_ = 0;
    bool pending_ = false;
    bool line_drawing_ = false;
    Pen pen_;
    std::string last_ = " ";
};

TerminalCapabilities with_colours() {
    TerminalCapabilities c;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    c.hpa = "\x1b[%i%p1%dG";
    c.vpa = "\x1b[%i%p1%dd";
    c.cuf = "\x1b[%p1%dC";
    c.cuf1 = "\x1b[C";
    c.cub = "\x1b[%p1%dD";
    c.cub1 = "\b";
    c.cud = "\x1b[%p1%dB";
    c.cud1 = "\n";
    c.cuu = "\x1b[%p1%dA";
    c.cuu1 = "\x1b[A";
    c.ri = "\x1bM";
    c.cr = "\r";
    c.el = "\x1b[K";
    c.ech = "\x1b[%p1%dX";
    c.rep = "%p1%c\x1b[%p2%{1}%-%db";
    c.setaf = "\x1b[38;5;%p1%dm";
    c.setab = "\x1b[48;5;%p1%dm";
    c.op = "\x1b[39;49m";
    c.sgr0 = "\x1b(B\x1b[m";
    c.bold = "\x1b[1m";
    c.blink = "\x1b[5m";
    c.rev = "\x1b[7m";
    c.smacs = "\x1b(0";
    c.rmacs = "\x1b(B";
    c.clear = "\x1b[H\x1b[2J";
    c.back_colour_erase = c.auto_margins = c.wrap_glitch = true;
    return c;
}

// No colours, no erase of characters, no repeat, no column or row moves; sgr sets attributes
// and the line-drawing set at once.
TerminalCapabilities without_colours() {
    TerminalCapabilities c = with_colours();
    c.hpa = c.vpa = c.ech = c.rep = c.setaf = c.setab = c.op = "";
    c.sgr0 = "\x1b[m\x1b(B";
    c.sgr = "\x1b[0%?%p6%t;1%;%?%p4%t;5%;%?%p1%p3%|%t;7%;m%?%p9%t\x1b(0%e\x1b(B%;";
    c.back_colour_erase = false;
    return c;
}

// Grids of few characters and colours, so that runs, blanks and repeats come often, each changed
// from the one before in a few rectangles, as the station's screens change.
class Grids {
  public:
    explicit Grids(bool colours) : colours_(colours) {}
    TerminalOutput::Grid next(const TerminalOutput::Grid& from) {
        TerminalOutput::Grid grid = from;
        const int boxes = pick(4) + 1;
        for (int b = 0; b < boxes; ++b) {
            const int top = pick(Screen::rows), left = pick(Screen::columns);
            const int bottom = std::min(Screen::rows, top + pick(8) + 1);
            const int right = std::min(Screen::columns, left + pick(60) + 1);
            const TerminalCell cell = any_cell();
            for (int r = top; r < bottom; ++r)
                for (int c = left; c < right; ++c) grid[r][c] = pick(5) ? cell : any_cell();
        }
        return grid;
    }

  private:
    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    TerminalCell any_cell() {
        static const char* const texts[] = {" ", " ", "a", "x", "\xe2\x94\x80", "\xc3\xa9"};
        TerminalCell cell;
        const int kind = pick(7);
        if (kind == 6) {
            cell.text[0] = "qlx"[pick(3)];
            cell.line_drawing = true;
        } else {
            const std::string text = texts[kind];
            std::copy(text.begin(), text.end(), cell.text.begin());
            cell.size = static_cast<std::uint8_t>(text.size());
            cell.blank = text == " ";
        }
        if (colours_) {
            cell.pen.foreground = static_cast<short>(16 + pick(3));
            cell.pen.background = static_cast<short>(19 + pick(3));
            cell.pen.blink = pick(8) == 0;
        } else {
            cell.pen.reverse = pick(3) == 0;
        }
        cell.pen.bold = pick(3) == 0;
        return cell;
    }
    bool colours_;
    std::mt19937 random_{25};
};

TEST(TerminalOutput, WhatItSendsShowsEachGridOnTerminalsWithAndWithoutShortcuts) {
    for (const bool colours : {true, false}) {
        SCOPED_TRACE(colours ? "with colours and shortcuts" : "without colours or shortcuts");
        TerminalOutput output(colours ? with_colours() : without_colours());
        MiniTerminal terminal(colours);
        Grids grids(colours);
        TerminalOutput::Grid grid{};
        for (auto& row : grid)
            for (TerminalCell& cell : row) cell.blank = true;
        std::string bytes;
        output.repaint(bytes, grid);
        terminal.take(bytes);
        for (int change = 0; change < 300; ++change) {
            const TerminalOutput::Grid wanted = grids.next(grid);
            std::vector<std::pair<int, TerminalOutput::Row>> rows;
            for (int r = 0; r < Screen::rows; ++r)
                if (wanted[r] != grid[r]) rows.emplace_back(r, wanted[r]);
            bytes.clear();
            output.update(bytes, rows);
            terminal.take(bytes);
            grid = wanted;
            for (int r = 0; r < Screen::rows; ++r)
                for (int c = 0; c < Screen::columns; ++c)
                    ASSERT_TRUE(look_the_same(terminal.cell(r, c), grid[r][c]))
                        << "change " << change << ", row " << r << ", column " << c;
        }
    }
}

}  // namespace
}  // namespace station
