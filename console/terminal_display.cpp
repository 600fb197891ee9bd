#include "console/terminal_display.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/cp850.h"
#include "base/write_all.h"
#include "console/terminal_charset.h"
#include "console/terminal_colours.h"
#include "console/terminal_signals.h"

// Last: curses.h defines macros such as refresh() and erase().
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace station {

namespace {

constexpr int out = STDOUT_FILENO;

// A capability of the terminal's description, or "" when it has none.
std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    // Padding ("$<5>") is for terminals of another age; ncurses would only turn it into delays.
    std::string text;
    for (const char* c = value; *c; ++c) {
        if (c[0] == '$' && c[1] == '<') {
            const char* close = std::strchr(c, '>');
            if (close) {
                c = close;
                continue;
            }
        }
        text.push_back(*c);
    }
    return text;
}

// ncursesw writes characters in the locale's encoding, as the terminal expects them. Only the
// character type is taken from the environment, so that no other part of the program (numbers in
// files, for one) follows the operator's locale. True when that is UTF-8, which has every
// character the station shows.
bool follow_the_locales_characters() {
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

bool locale_has(char32_t character) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(bytes, static_cast<wchar_t>(character), &state) !=
           static_cast<std::size_t>(-1);
}

// Whether two cells look the same: a blank shows only its background.
bool look_alike(const Cell& a, const Cell& b) {
    using namespace colour;
    return a.ch == b.ch && without_brightness(a.bg) == without_brightness(b.bg) &&
           blinks(a.fg) == blinks(b.fg) &&
           (a.ch == ' ' || without_blinking(a.fg) == without_blinking(b.fg));
}

// The cell as it is drawn after `left`, the cell drawn to its left. A blank shows only its
// background, so it is drawn in the text colour of a cell before it on the same background: a
// work area cleared in another text colour is then no change, the blanks between words need no
// change of colour, and a run of blanks stays one run that the terminal clears in one go. In
// reverse video the text colour is what a blank shows, and it keeps its own.
Cell drawn_cell(const Cell& cell, const Cell* left, int colours, Palette palette) {
    using namespace colour;
    if (cell.ch != ' ' || left == nullptr ||
        without_brightness(left->bg) != without_brightness(cell.bg) ||
        terminal_look(cell, colours, palette).reverse)
        return cell;
    Cell blank = cell;
    blank.fg =
        static_cast<std::uint8_t>(without_blinking(left->fg) + (blinks(cell.fg) ? blinking : 0));
    return blank;
}

// A character as the terminal can show it: a line-drawing character is the set's letter in the
// alternate character set, or the plain character ncurses puts in its place on a terminal without
// one.
cchar_t terminal_character(const Glyph& glyph, attr_t attributes, short pair, bool block_in_set) {
    wchar_t text[2] = {static_cast<wchar_t>(glyph.character), L'\0'};
    if (glyph.line_drawing) {
        if (glyph.line_drawing == '0' && !block_in_set) {
            // No block in the set: a blank in reverse video is the cell all in the text's colour,
            // where ncurses would put a '#'.
            attributes ^= A_REVERSE;
        } else {
            const chtype drawn = NCURSES_ACS(glyph.line_drawing);
            text[0] = static_cast<wchar_t>(drawn & A_CHARTEXT);
            attributes |= drawn & A_ATTRIBUTES;
        }
    }
    cchar_t shown{};
    setcchar(&shown, text, attributes, pair, nullptr);
    return shown;
}

}  // namespace

TerminalDisplay::TerminalDisplay() {
    if (!isatty(STDIN_FILENO) || !isatty(out))
        throw std::runtime_error("standard input and output must be a terminal");
    // Kept before ncurses changes anything; put back however the display goes.
    settings_.save();
    const bool utf8 = follow_the_locales_characters();
    terminal_ = newterm(nullptr, stdout, stdin);
    if (terminal_ == nullptr) {
        const char* type = std::getenv("TERM");
        if (type == nullptr || *type == '\0')
            throw std::runtime_error("no terminal type: TERM is not set");
        throw std::runtime_error(std::string("unknown terminal type: ") + type);
    }
    // A terminal that cannot place its cursor (TERM=dumb) would show only the last row.
    if (capability("cup").empty()) {
        const char* type = std::getenv("TERM");
        endwin();
        delscreen(terminal_);
        throw std::runtime_error(std::string("unusable terminal type: ") + (type ? type : "") +
                                 " (it cannot place the cursor)");
    }
    // The set's characters come in pairs, the VT100's letter and the terminal's own.
    const std::string line_drawing = capability("acsc");
    for (std::size_t i = 0; i < line_drawing.size(); i += 2)
        if (line_drawing[i] == '0') block_in_set_ = true;
    // A Linux console shows only what its font holds, in UTF-8 too.
    font_ = console_font_of(out);
    const auto shows = [&](char32_t character) {
        return (utf8 || locale_has(character)) && (!font_ || font_->has(character));
    };
    for (int byte = 0; byte < 256; ++byte)
        glyphs_[byte] = glyph_for(cp850::to_unicode(static_cast<std::uint8_t>(byte)), shows);
    // ncurses would otherwise break off an update whenever a key is waiting; the platform reads
    // the keyboard itself and wants every update sent whole.
    typeahead(-1);
    stay_on_normal_screen();
    curs_set(0);
    leaveok(stdscr, TRUE);
    set_up_colours();
    // Ctrl+S must not freeze the station's screen.
    if (std::optional<termios> modes = settings_.read()) {
        modes->c_iflag &= ~static_cast<tcflag_t>(IXON);
        settings_.change(*modes);
    }
    def_prog_mode();
    centre_screen();
    prepare_terminal_restore();
}

TerminalDisplay::~TerminalDisplay() {
    TerminalSignals::clear_terminal_restore();
    // endwin puts back the modes and colours and leaves the cursor at the start of the terminal's
    // last row; nothing that is shown is cleared.
    endwin();
    // A terminal that has gone away takes nothing more, and there is nobody left to tell.
    write_all(out, below_the_screen());
    delscreen(terminal_);
    settings_.restore();
}

// From the start of the terminal's last row to the row below the station's screen: on a terminal
// of exactly 25 rows that is a new line, which scrolls the top row away.
std::string TerminalDisplay::below_the_screen() const {
    if (LINES > Screen::rows) {
        const std::string move = capability("cup");
        if (!move.empty()) return tiparm(move.c_str(), top_ + Screen::rows, 0);
    }
    return "\r\n";
}

// A console larger than the screen (a mode-setting one is as large as the monitor allows) shows the
// screen in its middle rather than in its top-left corner.
void TerminalDisplay::centre_screen() {
    top_ = std::max(0, (LINES - Screen::rows) / 2);
    left_ = std::max(0, (COLS - Screen::columns) / 2);
}

// newterm has switched to the alternate screen (smcup) before it returns, and endwin would switch
// back, taking the station's last screen away. So switch back at once, and blank both strings in
// ncurses' copy of the terminal's description, which tigetstr hands out, so that neither endwin
// nor the return from Ctrl+Z switches again.
void TerminalDisplay::stay_on_normal_screen() {
    char* enter = tigetstr("smcup");
    char* leave = tigetstr("rmcup");
    auto present = [](const char* s) {
        return s != nullptr && s != reinterpret_cast<char*>(-1) && *s;
    };
    if (!present(enter)) return;  // no alternate screen, as on the Linux console
    refresh();                    // sends what newterm has queued, the switch included
    if (present(leave)) {
        write_all(out, capability("rmcup"));
        *leave = '\0';
    }
    *enter = '\0';
    // The normal screen still shows the shell's text: clear it at the first draw.
    clearok(curscr, TRUE);
}

void TerminalDisplay::set_up_colours() {
    if (!has_colors() || start_color() != OK) return;
    // Default colours keep endwin from blanking the terminal's last row on the way out.
    use_default_colors();
    colours_ = COLORS;
    pair_count_ = COLOR_PAIRS;
    palette_ = palette_from_environment();
}

// Colour pairs are made as cells need them: the station uses few, and an 8-colour terminal has
// fewer pairs (63) than the 16 x 8 combinations.
short TerminalDisplay::colour_pair(int foreground, int background) {
    const auto known = pairs_.find({foreground, background});
    if (known != pairs_.end()) return known->second;
    if (next_pair_ < pair_count_ && init_pair(next_pair_, static_cast<short>(foreground),
                                              static_cast<short>(background)) == OK) {
        pairs_[{foreground, background}] = next_pair_;
        return next_pair_++;
    }
    // Out of pairs: the background, which covers the most, is the one to keep right.
    for (const auto& [colours, pair] : pairs_)
        if (colours.second == background) return pair;
    return 0;
}

void TerminalDisplay::copy_row(const Screen& screen, int row) {
    std::array<cchar_t, Screen::columns> cells{};
    Cell drawn;  // as the cell is drawn, then the one to the left of the next
    for (int column = 1; column <= Screen::columns; ++column) {
        const Cell& cell = screen.cell(row, column);
        drawn = drawn_cell(cell, column > 1 ? &drawn : nullptr, colours_, palette_);
        const TerminalLook look = terminal_look(drawn, colours_, palette_);
        attr_t attributes = A_NORMAL;
        if (look.bold) attributes |= A_BOLD;
        if (look.blink) attributes |= A_BLINK;
        if (look.reverse) attributes |= A_REVERSE;
        const short pair = look.foreground < 0 ? 0 : colour_pair(look.foreground, look.background);
        cells[column - 1] = terminal_character(glyphs_[cell.ch], attributes, pair, block_in_set_);
    }
    for (int column = 1; column <= Screen::columns; ++column) {
        std::optional<Cell>& shown = shown_cells_[row - 1][column - 1];
        if (!shown || !look_alike(*shown, screen.cell(row, column))) ++changed_cells_;
        shown = screen.cell(row, column);
    }
    // Writes the whole row, the bottom-right cell included, without wrapping or scrolling.
    mvadd_wchnstr(top_ + row - 1, left_, cells.data(), Screen::columns);
}

bool TerminalDisplay::draw(const Screen& screen) {
    changed_cells_ = 0;
    if (too_small()) return show_size_notice();
    bool changed = false;
    if (repaint_ || notice_shown_) {
        erase();
        shown_cells_ = {};
        changed = true;
    }
    for (int row = 1; row <= Screen::rows; ++row) {
        if (repaint_ || notice_shown_ || shown_versions_[row - 1] != screen.row_version(row)) {
            copy_row(screen, row);
            shown_versions_[row - 1] = screen.row_version(row);
            changed = true;
        }
    }
    repaint_ = notice_shown_ = false;
    if (changed) refresh();
    return changed;
}

bool TerminalDisplay::too_small() const {
    return LINES < Screen::rows || COLS < Screen::columns;
}

bool TerminalDisplay::show_size_notice() {
    if (notice_shown_) return false;
    static constexpr std::string_view lines[] = {"Agrandir la fenêtre"_cp, "à 80 x 25"_cp};
    erase();
    int row = std::max(0, LINES / 2 - 1);
    for (std::string_view line : lines) {
        std::vector<cchar_t> text;
        for (char c : line)
            text.push_back(terminal_character(glyphs_[static_cast<std::uint8_t>(c)], A_NORMAL, 0,
                                              block_in_set_));
        const int column = std::max(0, (COLS - static_cast<int>(line.size())) / 2);
        mvadd_wchnstr(row++, column, text.data(), static_cast<int>(text.size()));
    }
    refresh();
    notice_shown_ = true;
    return true;
}

void TerminalDisplay::resize() {
    winsize size{};
    if (ioctl(out, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    centre_screen();
    // The terminal may have moved or cleared what it showed: send everything again.
    clearok(curscr, TRUE);
    repaint_ = true;
    notice_shown_ = false;
    prepare_terminal_restore();
}

void TerminalDisplay::bell() {
    beep();
}

// Attributes and colours off, the cursor shown and below the station's rows: what endwin and the
// destructor do, prepared now because a signal handler may not call ncurses.
void TerminalDisplay::prepare_terminal_restore() {
    std::string bytes = capability("sgr0") + capability("op") + capability("cnorm");
    const std::string move = capability("cup");
    if (LINES > Screen::rows || move.empty()) {
        bytes += below_the_screen();
    } else {
        bytes += tiparm(move.c_str(), LINES - 1, 0);
        bytes += "\r\n";
    }
    TerminalSignals::set_terminal_restore(out, bytes);
}

}  // namespace station
