#include "console/terminal_output.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "console/terminal_description.h"

namespace station {

namespace {

using terminfo::with;

// The rep sequence for `count` of a character that is written just before it.
std::string repeat_tail(const std::string& rep, int count) {
    return with(rep, 'x', count).substr(1);
}

bool same_text(const TerminalCell& a, const TerminalCell& b) {
    return a.size == b.size && a.line_drawing == b.line_drawing &&
           std::equal(a.text.begin(), a.text.begin() + a.size, b.text.begin());
}

}  // namespace

bool look_the_same(const TerminalCell& a, const TerminalCell& b) {
    if (a.blank && b.blank && !a.pen.reverse && !b.pen.reverse)
        return a.pen.background == b.pen.background;
    return same_text(a, b) && a.pen == b.pen;
}

TerminalCapabilities TerminalCapabilities::of_this_terminal() {
    using terminfo::flag;
    using terminfo::sequence;
    TerminalCapabilities c;
    c.cup = sequence("cup");
    c.hpa = sequence("hpa");
    c.vpa = sequence("vpa");
    c.cuf = sequence("cuf");
    c.cuf1 = sequence("cuf1");
    c.cub = sequence("cub");
    c.cub1 = sequence("cub1");
    c.cud = sequence("cud");
    c.cud1 = sequence("cud1");
    c.cuu = sequence("cuu");
    c.cuu1 = sequence("cuu1");
    c.ri = sequence("ri");
    c.cr = sequence("cr");
    c.el = sequence("el");
    c.ech = sequence("ech");
    c.rep = sequence("rep");
    c.setaf = sequence("setaf");
    c.setab = sequence("setab");
    c.op = sequence("op");
    c.sgr0 = sequence("sgr0");
    c.sgr = sequence("sgr");
    c.bold = sequence("bold");
    c.blink = sequence("blink");
    c.rev = sequence("rev");
    c.smacs = sequence("smacs");
    c.rmacs = sequence("rmacs");
    c.clear = sequence("clear");
    c.back_colour_erase = flag("bce");
    c.auto_margins = flag("am");
    c.wrap_glitch = flag("xenl");
    return c;
}

TerminalOutput::TerminalOutput(TerminalCapabilities capabilities)
    : caps_(std::move(capabilities)) {
    sgr0_ends_line_drawing_ =
        !caps_.rmacs.empty() && caps_.sgr0.find(caps_.rmacs) != std::string::npos;
    // A rep that writes its character first can repeat one of several bytes too.
    if (!caps_.rep.empty() && with(caps_.rep, 'x', 2).starts_with('x')) repeat_after_ = caps_.rep;
}

void TerminalOutput::place(int top, int left, int lines, int columns) {
    top_ = top;
    left_ = left;
    lines_ = lines;
    columns_ = columns;
}

void TerminalOutput::forget() {
    state_ = State{};
    for (auto& row : shown_) row.fill(std::nullopt);
}

void TerminalOutput::reset(std::string& out) {
    if (state_.pen == Pen{} && state_.line_drawing == false) return;
    out += caps_.sgr0;
    if (!caps_.op.empty()) out += caps_.op;
    if (!sgr0_ends_line_drawing_) out += caps_.rmacs;
    state_.pen = Pen{};
    state_.line_drawing = false;
}

void TerminalOutput::clear(std::string& out, short background) {
    // In the colours to clear with: the background, or the terminal's own.
    TerminalCell cleared;
    cleared.blank = true;
    cleared.pen.background = background;
    // A terminal that erases in its own colours needs none set, unless it is larger than the
    // screen, whose every cell the repaint writes.
    const bool covered = top_ == 0 && left_ == 0 && lines_ == Screen::rows &&
                         columns_ == Screen::columns;
    if (background < 0) {
        if (caps_.back_colour_erase || !covered) reset(out);
    } else {
        set_pen(out, state_, cleared);
    }
    out += caps_.clear;
    state_.row = state_.column = 0;  // clear homes the cursor
    state_.wrap_pending = false;
    for (auto& row : shown_) row.fill(cleared);
}

void TerminalOutput::repaint(std::string& out, const Grid& grid) {
    short background = -1;
    if (caps_.back_colour_erase && top_ == 0 && left_ == 0 && lines_ == Screen::rows &&
        columns_ == Screen::columns) {
        std::map<short, int> blanks;
        for (const Row& row : grid)
            for (const TerminalCell& cell : row)
                if (cell.blank && !cell.pen.reverse) ++blanks[cell.pen.background];
        int most = 0;
        for (const auto& [colour, count] : blanks)
            if (count > most) {
                most = count;
                background = colour;
            }
    }
    clear(out, background);
    for (int row = 0; row < Screen::rows; ++row) update_row(out, row, grid[row]);
}

std::size_t TerminalOutput::cost_of_move(const State& state, int row, int column) const {
    std::string out;
    State copy = state;
    move(out, copy, row, column, true);
    return out.size();
}

std::size_t TerminalOutput::cost_of_cells(const State& state, int row, const Row& wanted,
                                          int first, int last) const {
    std::string out;
    State copy = state;
    write_cells(out, copy, row, wanted, first, last);
    return out.size();
}

// `count` times `step`, or `steps` for them all when that is shorter; "" when neither can.
std::string TerminalOutput::steps(const std::string& step, const std::string& steps,
                                  int count) const {
    std::string by_parameter = with(steps, count);
    if (step.empty()) return by_parameter;
    if (!by_parameter.empty() && by_parameter.size() <= step.size() * count) return by_parameter;
    std::string one_by_one;
    for (int i = 0; i < count; ++i) one_by_one += step;
    return one_by_one;
}

// To the screen's row and column (from 0), by the shortest of: the absolute move, or a move of
// the row (none, up, down, to a row) with one of the column (none, left, right, to a column, to
// the line's start). When a character is written next, a wrap that is pending takes the cursor
// to the start of the next row by itself.
void TerminalOutput::move(std::string& out, State& state, int row, int column,
                          bool printing) const {
    const int to_row = top_ + row, to_column = left_ + column;
    if (state.wrap_pending) {
        if (printing && to_column == 0 && to_row == state.row + 1 && to_row < lines_) {
            state.row = to_row;
            state.column = to_column;
            return;
        }
        // Where the cursor really is after the line's last column is not known everywhere.
        state.row = state.column = -1;
        state.wrap_pending = false;
    } else if (state.row == to_row && state.column == to_column) {
        return;
    }
    std::string best = with(caps_.cup, to_row, to_column);
    if (state.row >= 0 && state.column >= 0) {
        std::string vertical;
        bool vertical_known = true;
        if (to_row > state.row) {
            vertical = steps(caps_.cud1, caps_.cud, to_row - state.row);
        } else if (to_row < state.row) {
            vertical = steps(caps_.cuu1, caps_.cuu, state.row - to_row);
            // A reverse line feed is a step up too, off the top row, where it would scroll.
            const std::string reverse = steps(caps_.ri, "", state.row - to_row);
            if (!reverse.empty() && (vertical.empty() || reverse.size() < vertical.size()))
                vertical = reverse;
        }
        if (to_row != state.row) {
            const std::string absolute = with(caps_.vpa, to_row);
            if (!absolute.empty() && (vertical.empty() || absolute.size() < vertical.size()))
                vertical = absolute;
            vertical_known = !vertical.empty();
        }
        std::string horizontal;
        bool horizontal_known = true;
        if (to_column != state.column) {
            std::vector<std::string> ways;
            if (to_column > state.column)
                ways.push_back(steps(caps_.cuf1, caps_.cuf, to_column - state.column));
            else
                ways.push_back(steps(caps_.cub1, caps_.cub, state.column - to_column));
            ways.push_back(with(caps_.hpa, to_column));
            const std::string from_start =
                to_column > 0 ? steps(caps_.cuf1, caps_.cuf, to_column) : std::string();
            if (!caps_.cr.empty() && (to_column == 0 || !from_start.empty()))
                ways.push_back(caps_.cr + from_start);
            horizontal_known = false;
            for (std::string& way : ways) {
                if (way.empty()) continue;
                if (!horizontal_known || way.size() < horizontal.size()) horizontal = way;
                horizontal_known = true;
            }
        }
        if (vertical_known && horizontal_known && vertical.size() + horizontal.size() < best.size())
            best = vertical + horizontal;
    }
    out += best;
    state.row = to_row;
    state.column = to_column;
}

// A blank's text colour does not show: it keeps the one set, and so does its boldness, unless it
// is in reverse video, where the text colour is what shows. The line-drawing set goes with the
// pen, since turning attributes off may turn it off too.
void TerminalOutput::set_pen(std::string& out, State& state, const TerminalCell& cell) const {
    Pen wanted = cell.pen;
    if (state.pen && cell.blank && !wanted.reverse) {
        wanted.foreground = state.pen->foreground;
        wanted.bold = state.pen->bold;
        wanted.blink = state.pen->blink;
    }
    const bool line_drawing = cell.line_drawing;
    if (state.pen == wanted && state.line_drawing == line_drawing) return;
    const auto colours = [&](std::string& to, const Pen& from) {
        if (wanted.foreground >= 0 && wanted.foreground != from.foreground)
            to += with(caps_.setaf, wanted.foreground);
        if (wanted.background >= 0 && wanted.background != from.background)
            to += with(caps_.setab, wanted.background);
    };
    const bool drops = !state.pen || (state.pen->bold && !wanted.bold) ||
                       (state.pen->blink && !wanted.blink) ||
                       (state.pen->reverse && !wanted.reverse) ||
                       (wanted.foreground < 0 && state.pen->foreground >= 0) ||
                       (wanted.background < 0 && state.pen->background >= 0);
    if (!drops) {
        if (wanted.bold && !state.pen->bold) out += caps_.bold;
        if (wanted.blink && !state.pen->blink) out += caps_.blink;
        if (wanted.reverse && !state.pen->reverse) out += caps_.rev;
        colours(out, *state.pen);
        if (state.line_drawing != line_drawing)
            out += line_drawing ? caps_.smacs : caps_.rmacs;
    } else {
        // Everything off, then what is wanted on: with sgr0 and the attributes one by one, or
        // with sgr, which sets them all and the line-drawing set at once; the shorter.
        if (cell.blank && !wanted.reverse) {
            // Nothing of a blank but its background shows: no attribute, no text colour.
            wanted.foreground = -1;
            wanted.bold = wanted.blink = false;
        }
        std::string by_parts = caps_.sgr0;
        // The terminal's own colours back: sgr0 does it on most terminals, op on all.
        const bool own_colours =
            wanted.background < 0 || (wanted.foreground < 0 && !(cell.blank && !wanted.reverse));
        if (own_colours) by_parts += caps_.op;
        if (wanted.bold) by_parts += caps_.bold;
        if (wanted.blink) by_parts += caps_.blink;
        if (wanted.reverse) by_parts += caps_.rev;
        colours(by_parts, Pen{});
        const std::optional<bool> set_after =
            sgr0_ends_line_drawing_ ? std::optional<bool>(false) : state.line_drawing;
        if (set_after != line_drawing) by_parts += line_drawing ? caps_.smacs : caps_.rmacs;
        std::string at_once = terminfo::attributes(caps_.sgr, wanted.reverse, wanted.blink,
                                                   wanted.bold, line_drawing);
        if (!at_once.empty()) {
            if (own_colours) at_once += caps_.op;
            colours(at_once, Pen{});
        }
        out += at_once.empty() || by_parts.size() <= at_once.size() ? by_parts : at_once;
    }
    state.pen = wanted;
    state.line_drawing = line_drawing;
}

// What an erase leaves is blank in the current background, with no attributes: only the
// background must be right, and where the terminal has no colours, nothing.
void TerminalOutput::set_erasing_pen(std::string& out, State& state,
                                     const TerminalCell& blank) const {
    if (state.pen && !state.pen->reverse && state.pen->background == blank.pen.background) return;
    if (state.pen && blank.pen.background < 0 && state.pen->background < 0) return;
    set_pen(out, state, blank);
}

void TerminalOutput::write_run(std::string& out, State& state, int row, int column,
                               const TerminalCell& cell, int run) const {
    move(out, state, row, column, true);
    set_pen(out, state, cell);
    const std::string_view text(cell.text.data(), cell.size);
    std::string repeated;
    // Only a character of one byte repeats: a terminal may not repeat one of several (tmux 3.3
    // draws it once).
    if (run > 1 && cell.size == 1 && !repeat_after_.empty())
        repeated = std::string(text) + repeat_tail(repeat_after_, run);
    if (!repeated.empty() && repeated.size() < text.size() * run) {
        out += repeated;
    } else {
        for (int i = 0; i < run; ++i) out += text;
    }
    state.wrap_pending = false;
    state.column += run;
    // Past the terminal's last column: the cursor stays on it with the wrap pending, goes on to
    // the next row, or stays, as the terminal's margins say.
    if (state.column >= columns_) {
        if (!caps_.auto_margins) {
            state.column = columns_ - 1;
        } else if (caps_.wrap_glitch) {
            state.column = columns_ - 1;
            state.wrap_pending = true;
        } else {
            ++state.row;
            state.column = 0;
        }
    }
}

void TerminalOutput::write_cells(std::string& out, State& state, int row, const Row& wanted,
                                 int first, int last) const {
    for (int column = first; column <= last;) {
        const TerminalCell& cell = wanted[column];
        // With automatic margins and no pending wrap, the terminal's bottom-right cell would
        // scroll it: that one cell is left as it is.
        if (caps_.auto_margins && !caps_.wrap_glitch && top_ + row == lines_ - 1 &&
            left_ + column == columns_ - 1)
            break;
        int run = 1;
        while (column + run <= last && same_text(wanted[column + run], cell) &&
               look_the_same(wanted[column + run], cell) &&
               (cell.blank || wanted[column + run].pen == cell.pen))
            ++run;
        std::string written;
        State by_writing = state;
        write_run(written, by_writing, row, column, cell, run);
        // A run of blanks may be erased rather than written, where the terminal fills what it
        // erases with the current background, and then passed by a move.
        if (cell.blank && !cell.pen.reverse && run > 1 && !caps_.ech.empty() &&
            (caps_.back_colour_erase || cell.pen.background < 0)) {
            std::string erased;
            State by_erasing = state;
            move(erased, by_erasing, row, column, false);
            set_erasing_pen(erased, by_erasing, cell);
            erased += with(caps_.ech, run);
            if (column + run <= last) move(erased, by_erasing, row, column + run, true);
            if (erased.size() < written.size()) {
                written = std::move(erased);
                by_writing = by_erasing;
            }
        }
        out += written;
        state = by_writing;
        column += run;
    }
}

void TerminalOutput::erase_to_end(std::string& out, State& state,
                                  const TerminalCell& blank) const {
    set_erasing_pen(out, state, blank);
    out += caps_.el;
}

void TerminalOutput::encode_row(std::string& out, State& state, int row,
                                const Row& wanted) const {
    const auto& shown = shown_[row];
    int changed[Screen::columns];
    int count = 0;
    for (int column = 0; column < Screen::columns; ++column)
        if (!shown[column] || !look_the_same(*shown[column], wanted[column]))
            changed[count++] = column;
    if (count == 0) return;

    // The row's end from `tail` on is blanks of one background, which an erase to the end of the
    // line draws where the terminal fills it with the current background, and when the screen
    // ends at the terminal's right edge.
    const TerminalCell& last = wanted[Screen::columns - 1];
    int tail = Screen::columns;
    if (last.blank && !last.pen.reverse && !caps_.el.empty() &&
        left_ + Screen::columns == columns_ &&
        (caps_.back_colour_erase || last.pen.background < 0)) {
        while (tail > 0 && wanted[tail - 1].blank && !wanted[tail - 1].pen.reverse &&
               wanted[tail - 1].pen.background == last.pen.background)
            --tail;
    }

    for (int i = 0; i < count;) {
        const int first = changed[i++];
        int end = first;
        std::string written;
        State by_writing = state;
        write_cells(written, by_writing, row, wanted, first, end);
        // The next run joins this one when writing the cells between costs less than moving
        // past them.
        while (i < count) {
            const int next = changed[i];
            if (cost_of_cells(by_writing, row, wanted, end + 1, next - 1) >
                cost_of_move(by_writing, row, next))
                break;
            write_cells(written, by_writing, row, wanted, end + 1, next);
            end = changed[i++];
        }
        // Written again in one go, so that a run of one character across the joins repeats.
        written.clear();
        by_writing = state;
        write_cells(written, by_writing, row, wanted, first, end);
        if (i == count && end >= tail) {
            // The last run reaches into the blank end: erase that, when it is shorter.
            std::string erased;
            State by_erasing = state;
            if (first < tail) write_cells(erased, by_erasing, row, wanted, first, tail - 1);
            move(erased, by_erasing, row, std::max(first, tail), false);
            erase_to_end(erased, by_erasing, last);
            if (erased.size() < written.size()) {
                written = std::move(erased);
                by_writing = by_erasing;
            }
        }
        out += written;
        state = by_writing;
    }
}

void TerminalOutput::update_row(std::string& out, int row, const Row& wanted) {
    encode_row(out, state_, row, wanted);
    for (int column = 0; column < Screen::columns; ++column) shown_[row][column] = wanted[column];
}

void TerminalOutput::update(std::string& out, const std::vector<std::pair<int, Row>>& rows) {
    // A few rows go in the order that costs least, each taken from where the one before left
    // the cursor and the colours; many, from the top down, which is close to it.
    constexpr std::size_t few = 10;
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [row, wanted] = rows[i];
        bool differs = false;
        for (int column = 0; column < Screen::columns && !differs; ++column)
            differs = !shown_[row][column] || !look_the_same(*shown_[row][column], wanted[column]);
        if (differs) {
            left.push_back(i);
        } else {
            for (int column = 0; column < Screen::columns; ++column)
                shown_[row][column] = wanted[column];
        }
    }
    if (left.size() > few) {
        for (std::size_t i : left) update_row(out, rows[i].first, rows[i].second);
        return;
    }
    // So few that every order can be tried.
    constexpr std::size_t very_few = 4;
    if (left.size() <= very_few) {
        std::string best_bytes;
        State best_state;
        bool first = true;
        std::vector<std::size_t> order = left;
        do {
            auto shown = shown_;
            State state = state_;
            std::string bytes;
            for (std::size_t i : order) {
                encode_row(bytes, state, rows[i].first, rows[i].second);
                for (int column = 0; column < Screen::columns; ++column)
                    shown_[rows[i].first][column] = rows[i].second[column];
            }
            shown_ = shown;
            if (first || bytes.size() < best_bytes.size()) {
                best_bytes = std::move(bytes);
                best_state = state;
                first = false;
            }
        } while (std::next_permutation(order.begin(), order.end()));
        out += best_bytes;
        state_ = best_state;
        for (std::size_t i : left)
            for (int column = 0; column < Screen::columns; ++column)
                shown_[rows[i].first][column] = rows[i].second[column];
        return;
    }
    while (!left.empty()) {
        std::size_t best = 0;
        std::string best_bytes;
        State best_state;
        for (std::size_t i = 0; i < left.size(); ++i) {
            std::string bytes;
            State state = state_;
            encode_row(bytes, state, rows[left[i]].first, rows[left[i]].second);
            if (i == 0 || bytes.size() < best_bytes.size()) {
                best = i;
                best_bytes = std::move(bytes);
                best_state = state;
            }
        }
        const auto& [row, wanted] = rows[left[best]];
        out += best_bytes;
        state_ = best_state;
        for (int column = 0; column < Screen::columns; ++column) shown_[row][column] = wanted[column];
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(best));
    }
}

}  // namespace station
