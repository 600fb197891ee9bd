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

namespace {

// The shortest of the ways the terminal has ("" for one it lacks); std::nullopt when it has none.
std::optional<std::string> shortest(std::initializer_list<std::string> ways) {
    std::optional<std::string> best;
    for (const std::string& way : ways)
        if (!way.empty() && (!best || way.size() < best->size())) best = way;
    return best;
}

}  // namespace

// From row `from` to row `to` of the terminal: down, up (a reverse line feed is a step up too,
// off the top row, where it would scroll) or to the row.
std::optional<std::string> TerminalOutput::vertical_move(int from, int to) const {
    if (from == to) return std::string();
    if (to > from)
        return shortest({steps(caps_.cud1, caps_.cud, to - from), with(caps_.vpa, to)});
    return shortest({steps(caps_.cuu1, caps_.cuu, from - to), steps(caps_.ri, "", from - to),
                     with(caps_.vpa, to)});
}

// From column `from` to column `to`: right, left, to the column, or from the line's start.
std::optional<std::string> TerminalOutput::horizontal_move(int from, int to) const {
    if (from == to) return std::string();
    const std::string from_start = to > 0 ? steps(caps_.cuf1, caps_.cuf, to) : std::string();
    const std::string by_start =
        !caps_.cr.empty() && (to == 0 || !from_start.empty()) ? caps_.cr + from_start : "";
    return shortest({to > from ? steps(caps_.cuf1, caps_.cuf, to - from)
                               : steps(caps_.cub1, caps_.cub, from - to),
                     with(caps_.hpa, to), by_start});
}

// To the screen's row and column (from 0), by the shortest of the absolute move and a move of
// the row with one of the column. When a character is written next, a wrap that is pending takes
// the cursor to the start of the next row by itself.
void TerminalOutput::move(std::string& out, State& state, int row, int column,
                          bool printing) const {
    const int to_row = top_ + row, to_column = left_ + column;
    if (state.wrap_pending) {
        state.wrap_pending = false;
        if (printing && to_column == 0 && to_row == state.row + 1 && to_row < lines_) {
            state.wrap_pending = true;  // until the character comes
            state.row = to_row;
            state.column = to_column;
            return;
        }
        // Where the cursor really is after the line's last column is not known everywhere.
        state.row = state.column = -1;
    } else if (state.row == to_row && state.column == to_column) {
        return;
    }
    std::string best = with(caps_.cup, to_row, to_column);
    if (state.row >= 0 && state.column >= 0) {
        const std::optional<std::string> vertical = vertical_move(state.row, to_row);
        const std::optional<std::string> horizontal = horizontal_move(state.column, to_column);
        if (vertical && horizontal && vertical->size() + horizontal->size() < best.size())
            best = *vertical + *horizontal;
    }
    out += best;
    state.row = to_row;
    state.column = to_column;
}

// A blank's text colour does not show: it keeps the one set, and so does its boldness, unless it
// is in reverse video, where the text colour is what shows.
Pen TerminalOutput::pen_for(const State& state, const TerminalCell& cell) {
    Pen wanted = cell.pen;
    if (state.pen && cell.blank && !wanted.reverse) {
        wanted.foreground = state.pen->foreground;
        wanted.bold = state.pen->bold;
        wanted.blink = state.pen->blink;
    }
    return wanted;
}

// Whether going from `now` to `wanted` turns something off, which only turning everything off
// does.
bool TerminalOutput::turns_off(const std::optional<Pen>& now, const Pen& wanted) {
    return !now || (now->bold && !wanted.bold) || (now->blink && !wanted.blink) ||
           (now->reverse && !wanted.reverse) || (wanted.foreground < 0 && now->foreground >= 0) ||
           (wanted.background < 0 && now->background >= 0);
}

void TerminalOutput::add_colours(std::string& out, const Pen& from, const Pen& wanted) const {
    if (wanted.foreground >= 0 && wanted.foreground != from.foreground)
        out += with(caps_.setaf, wanted.foreground);
    if (wanted.background >= 0 && wanted.background != from.background)
        out += with(caps_.setab, wanted.background);
}

// Everything off, then what is wanted on: with sgr0 and the attributes one by one, or with sgr,
// which sets them all and the line-drawing set at once; the shorter.
std::string TerminalOutput::from_nothing(const Pen& wanted, bool text_shows, bool line_drawing,
                                         std::optional<bool> line_drawing_now) const {
    // The terminal's own colours back: sgr0 does it on most terminals, op on all.
    const std::string own_colours = wanted.background < 0 || (text_shows && wanted.foreground < 0)
                                        ? caps_.op
                                        : std::string();
    std::string by_parts = caps_.sgr0 + own_colours;
    if (wanted.bold) by_parts += caps_.bold;
    if (wanted.blink) by_parts += caps_.blink;
    if (wanted.reverse) by_parts += caps_.rev;
    add_colours(by_parts, Pen{}, wanted);
    if (sgr0_ends_line_drawing_) line_drawing_now = false;
    if (line_drawing_now != line_drawing) by_parts += line_drawing ? caps_.smacs : caps_.rmacs;
    std::string at_once = terminfo::attributes(caps_.sgr, wanted.reverse, wanted.blink,
                                               wanted.bold, line_drawing);
    if (at_once.empty()) return by_parts;
    at_once += own_colours;
    add_colours(at_once, Pen{}, wanted);
    return by_parts.size() <= at_once.size() ? by_parts : at_once;
}

// The pen and the line-drawing set for `cell`, which go together since turning attributes off
// may turn the set off too.
void TerminalOutput::set_pen(std::string& out, State& state, const TerminalCell& cell) const {
    Pen wanted = pen_for(state, cell);
    const bool line_drawing = cell.line_drawing;
    if (state.pen == wanted && state.line_drawing == line_drawing) return;
    if (!turns_off(state.pen, wanted)) {
        if (wanted.bold && !state.pen->bold) out += caps_.bold;
        if (wanted.blink && !state.pen->blink) out += caps_.blink;
        if (wanted.reverse && !state.pen->reverse) out += caps_.rev;
        add_colours(out, *state.pen, wanted);
        if (state.line_drawing != line_drawing) out += line_drawing ? caps_.smacs : caps_.rmacs;
    } else {
        const bool text_shows = !cell.blank || wanted.reverse;
        if (!text_shows) {
            // Nothing of a blank but its background shows: no attribute, no text colour.
            wanted = Pen{};
            wanted.background = cell.pen.background;
        }
        out += from_nothing(wanted, text_shows, line_drawing, state.line_drawing);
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

// Where the row's end of blanks of one background begins, which an erase to the end of the line
// draws where the terminal fills it with the current background and the screen ends at the
// terminal's right edge; the row's width when there is none.
int TerminalOutput::blank_end(const Row& wanted) const {
    const TerminalCell& last = wanted[Screen::columns - 1];
    int tail = Screen::columns;
    if (!last.blank || last.pen.reverse || caps_.el.empty() ||
        left_ + Screen::columns != columns_ ||
        (!caps_.back_colour_erase && last.pen.background >= 0))
        return tail;
    while (tail > 0 && wanted[tail - 1].blank && !wanted[tail - 1].pen.reverse &&
           wanted[tail - 1].pen.background == last.pen.background)
        --tail;
    return tail;
}

// The changed cells from changed[i] on, with the next runs joined to the first while writing
// the cells between costs less than moving past them; gives the last column taken, and moves i
// past the runs taken.
int TerminalOutput::joined_run(const State& state, int row, const Row& wanted,
                               const std::vector<int>& changed, std::size_t& i) const {
    const int first = changed[i++];
    int end = first;
    State after = state;
    std::string ignored;
    write_cells(ignored, after, row, wanted, first, end);
    while (i < changed.size()) {
        const int next = changed[i];
        if (cost_of_cells(after, row, wanted, end + 1, next - 1) > cost_of_move(after, row, next))
            break;
        write_cells(ignored, after, row, wanted, end + 1, next);
        end = changed[i++];
    }
    return end;
}

void TerminalOutput::encode_row(std::string& out, State& state, int row,
                                const Row& wanted) const {
    const auto& shown = shown_[row];
    std::vector<int> changed;
    for (int column = 0; column < Screen::columns; ++column)
        if (!shown[column] || !look_the_same(*shown[column], wanted[column]))
            changed.push_back(column);
    const int tail = blank_end(wanted);
    for (std::size_t i = 0; i < changed.size();) {
        const int first = changed[i];
        const int end = joined_run(state, row, wanted, changed, i);
        // Written in one go, so that a run of one character across the joins repeats.
        std::string written;
        State by_writing = state;
        write_cells(written, by_writing, row, wanted, first, end);
        if (i == changed.size() && end >= tail) {
            // The last run reaches into the blank end: erase that, when it is shorter.
            std::string erased;
            State by_erasing = state;
            if (first < tail) write_cells(erased, by_erasing, row, wanted, first, tail - 1);
            move(erased, by_erasing, row, std::max(first, tail), false);
            erase_to_end(erased, by_erasing, wanted[Screen::columns - 1]);
            if (erased.size() < written.size()) {
                written = std::move(erased);
                by_writing = by_erasing;
            }
        }
        out += written;
        state = by_writing;
    }
}

void TerminalOutput::take(int row, const Row& wanted) {
    for (int column = 0; column < Screen::columns; ++column) shown_[row][column] = wanted[column];
}

void TerminalOutput::update_row(std::string& out, int row, const Row& wanted) {
    encode_row(out, state_, row, wanted);
    take(row, wanted);
}

// The rows that look different from what the terminal shows; the others are taken as they are.
std::vector<std::size_t> TerminalOutput::visibly_changed(const std::vector<std::pair<int, Row>>& rows) {
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [row, wanted] = rows[i];
        bool differs = false;
        for (int column = 0; column < Screen::columns && !differs; ++column)
            differs = !shown_[row][column] || !look_the_same(*shown_[row][column], wanted[column]);
        if (differs)
            changed.push_back(i);
        else
            take(row, wanted);
    }
    return changed;
}

// Each row is encoded against what the terminal shows of it alone, so the rows can be tried in
// any order without taking them.
void TerminalOutput::in_the_cheapest_order(std::string& out,
                                           const std::vector<std::pair<int, Row>>& rows,
                                           std::vector<std::size_t> order) {
    std::string best;
    State best_state;
    bool first = true;
    do {
        State state = state_;
        std::string bytes;
        for (std::size_t i : order) encode_row(bytes, state, rows[i].first, rows[i].second);
        if (first || bytes.size() < best.size()) {
            best = std::move(bytes);
            best_state = state;
            first = false;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    out += best;
    state_ = best_state;
}

void TerminalOutput::cheapest_first(std::string& out, const std::vector<std::pair<int, Row>>& rows,
                                    std::vector<std::size_t> left) {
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
        out += best_bytes;
        state_ = best_state;
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(best));
    }
}

// Up to four rows go in the order that costs least of all, up to ten the cheapest next each time,
// from where the one before left the cursor and the colours; more from the top down, which is
// close to it.
void TerminalOutput::update(std::string& out, const std::vector<std::pair<int, Row>>& rows) {
    constexpr std::size_t very_few = 4, few = 10;
    const std::vector<std::size_t> changed = visibly_changed(rows);
    if (changed.size() <= very_few)
        in_the_cheapest_order(out, rows, changed);
    else if (changed.size() <= few)
        cheapest_first(out, rows, changed);
    else
        for (std::size_t i : changed) encode_row(out, state_, rows[i].first, rows[i].second);
    for (std::size_t i : changed) take(rows[i].first, rows[i].second);
}

}  // namespace station
