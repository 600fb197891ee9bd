// The bytes that take the terminal from what it shows to what the station's screen holds, written
// from the terminal's own description (terminfo), as few as this takes: only the cells that look
// different, each run of them reached by the cheapest cursor move (or by writing the unchanged
// cells between, when that is shorter), a row's blank end erased in one go, a run of one
// character repeated, and a colour, attribute or character set changed only where it changes.
// What the terminal shows, where its cursor is and which colours are set are kept from one update
// to the next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"

namespace station {

// The colours and attributes a cell is drawn with: palette indexes, -1 for the terminal's own.
struct Pen {
    short foreground = -1;
    short background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Pen&) const = default;
};

// A cell as the terminal is to show it.
struct TerminalCell {
    std::array<char, 4> text{' '};  // the character's bytes in the terminal's character set
    std::uint8_t size = 1;
    bool line_drawing = false;  // `text` is a letter of the line-drawing set
    bool blank = false;         // shows only its background (its text colour does not show)
    Pen pen;
    bool operator==(const TerminalCell&) const = default;
};

// Whether two cells look the same on the terminal.
bool look_the_same(const TerminalCell& a, const TerminalCell& b);

// The terminal's sequences, from its description.
struct TerminalCapabilities {
    std::string cup, hpa, vpa, cuf, cuf1, cub, cub1, cud, cud1, cuu, cuu1, ri, cr, el, ech, rep, setaf, setab, op, sgr0, sgr, bold,
        blink, rev, smacs, rmacs, clear;
    bool back_colour_erase = false;  // bce: erasing fills with the current background
    bool auto_margins = false;       // am
    bool wrap_glitch = false;        // xenl: the last column leaves the wrap pending
    // The description loaded (console/terminal_description.h).
    static TerminalCapabilities of_this_terminal();
};

class TerminalOutput {
  public:
    using Row = std::array<TerminalCell, Screen::columns>;
    using Grid = std::array<Row, Screen::rows>;

    explicit TerminalOutput(TerminalCapabilities capabilities);

    // The screen's top-left cell on the terminal (from 0), and the terminal's size.
    void place(int top, int left, int lines, int columns);
    // Nothing is known any more of what the terminal shows, where its cursor is and which colours
    // are set: something else wrote to it.
    void forget();
    // Clears the terminal and draws `grid`. On a terminal exactly the screen's size that erases
    // in its most common background; else in the terminal's own colours, which the rest keeps.
    void repaint(std::string& out, const Grid& grid);
    // Brings row `row` (from 0) to `wanted`.
    void update_row(std::string& out, int row, const Row& wanted);
    // Brings each row given (from 0) to what it holds.
    void update(std::string& out, const std::vector<std::pair<int, Row>>& rows);
    // Attributes, colours and line-drawing set off.
    void reset(std::string& out);

  private:
    struct State {
        int row = -1, column = -1;  // the terminal's, -1 when not known
        bool wrap_pending = false;  // at the last column, which has been written
        std::optional<Pen> pen;
        std::optional<bool> line_drawing;
    };

    void clear(std::string& out, short background);
    std::string steps(const std::string& step, const std::string& steps, int count) const;
    void move(std::string& out, State& state, int row, int column, bool printing) const;
    std::optional<std::string> vertical_move(int from, int to) const;
    std::optional<std::string> horizontal_move(int from, int to) const;
    static Pen pen_for(const State& state, const TerminalCell& cell);
    static bool turns_off(const std::optional<Pen>& now, const Pen& wanted);
    void add_colours(std::string& out, const Pen& from, const Pen& wanted) const;
    std::string from_nothing(const Pen& wanted, bool text_shows, bool line_drawing,
                             std::optional<bool> line_drawing_now) const;
    void set_pen(std::string& out, State& state, const TerminalCell& cell) const;
    void set_erasing_pen(std::string& out, State& state, const TerminalCell& blank) const;
    void write_run(std::string& out, State& state, int row, int column, const TerminalCell& cell,
                   int run) const;
    void write_cells(std::string& out, State& state, int row, const Row& wanted, int first,
                     int last) const;
    int blank_end(const Row& wanted) const;
    int joined_run(const State& state, int row, const Row& wanted, const std::vector<int>& changed,
                   std::size_t& i) const;
    void encode_row(std::string& out, State& state, int row, const Row& wanted) const;
    void take(int row, const Row& wanted);
    std::vector<std::size_t> visibly_changed(const std::vector<std::pair<int, Row>>& rows);
    void in_the_cheapest_order(std::string& out, const std::vector<std::pair<int, Row>>& rows,
                               std::vector<std::size_t> order);
    void cheapest_first(std::string& out, const std::vector<std::pair<int, Row>>& rows,
                        std::vector<std::size_t> left);
    void erase_to_end(std::string& out, State& state, const TerminalCell& blank) const;
    // The cost of each, by writing it on a copy of the state.
    std::size_t cost_of_cells(const State& state, int row, const Row& wanted, int first,
                              int last) const;
    std::size_t cost_of_move(const State& state, int row, int column) const;

    TerminalCapabilities caps_;
    bool sgr0_ends_line_drawing_ = false;
    std::string repeat_after_;  // rep, when it writes its character first
    std::array<std::array<std::optional<TerminalCell>, Screen::columns>, Screen::rows> shown_{};
    State state_;
    int top_ = 0, left_ = 0, lines_ = Screen::rows, columns_ = Screen::columns;
};

}  // namespace station
