#include "console/terminal_display.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "console/cp850.h"
#include "console/terminal_colours.h"
#include "console/terminal_signals.h"
#include "console/write_all.h"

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

// ncursesw draws with the locale's character encoding; the station's text is shown in UTF-8, and
// only the character type is taken from the environment so that no other part of the program
// (numbers in files, for one) follows the operator's locale.
void use_utf8_characters() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

int text_width(std::string_view utf8) {
    int width = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    return width;
}

// Whether two cells look the same: a blank shows only its background.
bool look_alike(const Cell& a, const Cell& b) {
    return a.ch == b.ch && (a.bg & 7) == (b.bg & 7) && (a.fg & 16) == (b.fg & 16) &&
           (a.ch == ' ' || (a.fg & 15) == (b.fg & 15));
}

// The cell as it is drawn after `left`, the cell drawn to its left. A blank shows only its
// background, so it is drawn in the text colour of a cell before it on the same background: a
// work area cleared in another text colour is then no change, the blanks between words need no
// change of colour, and a run of blanks stays one run that the terminal clears in one go. In
// reverse video the text colour is what a blank shows, and it keeps its own.
Cell drawn_cell(const Cell& cell, const Cell* left, int colours) {
    if (cell.ch != ' ' || left == nullptr || (left->bg & 7) != (cell.bg & 7) ||
        terminal_look(cell, colours).reverse)
        return cell;
    Cell blank = cell;
    blank.fg = static_cast<std::uint8_t>((cell.fg & 16) | (left->fg & 15));
    return blank;
}

}  // namespace

TerminalDisplay::TerminalDisplay() {
    if (!isatty(STDIN_FILENO) || !isatty(out))
        throw std::runtime_error("le poste doit être lancé dans un terminal");
    tcgetattr(out, &original_modes_);
    use_utf8_characters();
    terminal_ = newterm(nullptr, stdout, stdin);
    if (terminal_ == nullptr) {
        const char* type = std::getenv("TERM");
        throw std::runtime_error(std::string("type de terminal inconnu : ") + (type ? type : ""));
    }
    // ncurses would otherwise break off an update whenever a key is waiting; the platform reads
    // the keyboard itself and wants every update sent whole.
    typeahead(-1);
    stay_on_normal_screen();
    curs_set(0);
    leaveok(stdscr, TRUE);
    set_up_colours();
    // Ctrl+S must not freeze the station's screen.
    termios modes{};
    if (tcgetattr(out, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
        tcsetattr(out, TCSANOW, &modes);
    }
    def_prog_mode();
    prepare_crash_restore();
}

TerminalDisplay::~TerminalDisplay() {
    TerminalSignals::clear_crash_restore();
    // endwin puts back the modes and colours and leaves the cursor at the start of the terminal's
    // last row; nothing that is shown is cleared.
    endwin();
    // A terminal that has gone away takes nothing more, and there is nobody left to tell.
    write_all(out, below_the_screen());
    delscreen(terminal_);
    tcsetattr(out, TCSADRAIN, &original_modes_);
}

// From the start of the terminal's last row to the row below the station's screen: on a terminal
// of exactly 25 rows that is a new line, which scrolls the top row away.
std::string TerminalDisplay::below_the_screen() const {
    if (LINES > Screen::rows) {
        const std::string move = capability("cup");
        if (!move.empty()) return tiparm(move.c_str(), Screen::rows, 0);
    }
    return "\r\n";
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
}

// Colour pairs are made as cells need them: the station uses few, and an 8-colour terminal has
// fewer pairs (63) than the 16 x 8 combinations.
short TerminalDisplay::colour_pair(int foreground, int background) {
    short& pair = pairs_[foreground][background];
    if (pair != 0) return pair;
    if (next_pair_ < pair_count_ && init_pair(next_pair_, static_cast<short>(foreground),
                                              static_cast<short>(background)) == OK) {
        pair = next_pair_++;
        return pair;
    }
    // Out of pairs: the background, which covers the most, is the one to keep right.
    for (const auto& same_foreground : pairs_)
        if (same_foreground[background] != 0) return same_foreground[background];
    return 0;
}

void TerminalDisplay::copy_row(const Screen& screen, int row) {
    std::array<cchar_t, Screen::columns> cells{};
    Cell drawn;  // as the cell is drawn, then the one to the left of the next
    for (int column = 1; column <= Screen::columns; ++column) {
        const Cell& cell = screen.cell(row, column);
        drawn = drawn_cell(cell, column > 1 ? &drawn : nullptr, colours_);
        const TerminalLook look = terminal_look(drawn, colours_);
        attr_t attributes = A_NORMAL;
        if (look.bold) attributes |= A_BOLD;
        if (look.blink) attributes |= A_BLINK;
        if (look.reverse) attributes |= A_REVERSE;
        const short pair = look.foreground < 0 ? 0 : colour_pair(look.foreground, look.background);
        const wchar_t text[2] = {static_cast<wchar_t>(cp850::to_unicode(cell.ch)), L'\0'};
        setcchar(&cells[column - 1], text, attributes, pair, nullptr);
    }
    for (int column = 1; column <= Screen::columns; ++column) {
        std::optional<Cell>& shown = shown_cells_[row - 1][column - 1];
        if (!shown || !look_alike(*shown, screen.cell(row, column))) ++changed_cells_;
        shown = screen.cell(row, column);
    }
    // Writes the whole row, the bottom-right cell included, without wrapping or scrolling.
    mvadd_wchnstr(row - 1, 0, cells.data(), Screen::columns);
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
    static constexpr std::string_view lines[] = {"Agrandir la fenêtre", "à 80 x 25"};
    erase();
    int row = std::max(0, LINES / 2 - 1);
    for (std::string_view line : lines) {
        const int column = std::max(0, (COLS - text_width(line)) / 2);
        mvaddnstr(row++, column, line.data(), static_cast<int>(line.size()));
    }
    refresh();
    notice_shown_ = true;
    return true;
}

void TerminalDisplay::resize() {
    winsize size{};
    if (ioctl(out, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    // The terminal may have moved or cleared what it showed: send everything again.
    clearok(curscr, TRUE);
    repaint_ = true;
    notice_shown_ = false;
    prepare_crash_restore();
}

void TerminalDisplay::bell() {
    beep();
}

// Attributes and colours off, the cursor shown and below the station's rows: what endwin and the
// destructor do, prepared now because a crash handler may not call ncurses.
void TerminalDisplay::prepare_crash_restore() {
    std::string bytes = capability("sgr0") + capability("op") + capability("cnorm");
    const std::string move = capability("cup");
    if (LINES > Screen::rows || move.empty()) {
        bytes += below_the_screen();
    } else {
        bytes += tiparm(move.c_str(), LINES - 1, 0);
        bytes += "\r\n";
    }
    TerminalSignals::set_crash_restore(out, original_modes_, bytes);
}

}  // namespace station
