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
#include "console/terminal_description.h"
#include "console/terminal_signals.h"

namespace station {

namespace {

constexpr int out = STDOUT_FILENO;

using terminfo::sequence;

// Characters go in the locale's encoding, as the terminal expects them. Only the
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

// What a letter of the line-drawing set is on a terminal whose set lacks it.
char without_line_drawing(char letter) {
    switch (letter) {
    case 'q': return '-';
    case 'x': return '|';
    case 'a': return ':';
    case 'f': return '\'';
    case 'g': return '#';
    case '~': return 'o';
    case ',': return '<';
    case '+': return '>';
    case '.': return 'v';
    case '-': return '^';
    case '0': return '#';
    case '}': return 'f';
    default: return '+';  // corners, tees, the cross and the diamond
    }
}

// A character as the terminal can show it: a line-drawing character is the letter the terminal's
// set has for it (acsc pairs the VT100's letter with the terminal's own), or a plain character in
// its place on a terminal without it.
TerminalCell terminal_character(const Glyph& glyph, const std::string& line_drawing_set,
                                bool line_drawing_shows) {
    TerminalCell cell;
    if (glyph.line_drawing) {
        cell.text[0] = without_line_drawing(glyph.line_drawing);
        for (std::size_t i = 0; line_drawing_shows && i + 1 < line_drawing_set.size(); i += 2)
            if (line_drawing_set[i] == glyph.line_drawing) {
                cell.text[0] = line_drawing_set[i + 1];
                cell.line_drawing = true;
            }
        return cell;
    }
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t size = std::wcrtomb(bytes, static_cast<wchar_t>(glyph.character), &state);
    if (size == static_cast<std::size_t>(-1) || size > cell.text.size()) {
        cell.text[0] = '?';
        return cell;
    }
    std::copy_n(bytes, size, cell.text.begin());
    cell.size = static_cast<std::uint8_t>(size);
    cell.blank = glyph.character == U' ';
    return cell;
}

}  // namespace

TerminalDisplay::TerminalDisplay() {
    if (!isatty(STDIN_FILENO) || !isatty(out))
        throw std::runtime_error("standard input and output must be a terminal");
    const bool utf8 = follow_the_locales_characters();
    if (!terminfo::load(out)) {
        const char* type = std::getenv("TERM");
        if (type == nullptr || *type == '\0')
            throw std::runtime_error("no terminal type: TERM is not set");
        throw std::runtime_error(std::string("unknown terminal type: ") + type);
    }
    // A terminal that cannot place its cursor (TERM=dumb) would show only the last row.
    if (sequence("cup").empty()) {
        const char* type = std::getenv("TERM");
        terminfo::unload();
        throw std::runtime_error(std::string("unusable terminal type: ") + (type ? type : "") +
                                 " (it cannot place the cursor)");
    }
    // The set's characters come in pairs, the VT100's letter and the terminal's own. A Linux
    // console in UTF-8 ignores the switch to the set: there the plain characters stand in.
    const std::string line_drawing = sequence("acsc");
    bool block_in_set = false;
    for (std::size_t i = 0; i < line_drawing.size(); i += 2)
        if (line_drawing[i] == '0') block_in_set = true;
    const bool line_drawing_shows = !utf8 && !sequence("smacs").empty();
    // A Linux console shows only what its font holds, in UTF-8 too.
    font_ = console_font_of(out);
    const auto shows = [&](char32_t character) {
        return (utf8 || locale_has(character)) && (!font_ || font_->has(character));
    };
    for (int byte = 0; byte < 256; ++byte) {
        const Glyph glyph = glyph_for(cp850::to_unicode(static_cast<std::uint8_t>(byte)), shows);
        // No block in the set: a blank in reverse video is the cell all in the text's colour,
        // where the set's stand-in would be a '#'.
        inverted_[byte] = glyph.line_drawing == '0' && !(block_in_set && line_drawing_shows);
        characters_[byte] = inverted_[byte] ? terminal_character(Glyph{U' '}, {}, false)
                                            : terminal_character(glyph, line_drawing,
                                                                 line_drawing_shows);
    }
    set_up_colours();
    output_.emplace(TerminalCapabilities::of_this_terminal());
    take_the_keyboard();
    // The cursor hidden; where the line-drawing set must be made ready first, ready.
    send(sequence("civis") + (line_drawing_shows ? sequence("enacs") : std::string()));
    measure();
    prepare_terminal_restore();
}

TerminalDisplay::~TerminalDisplay() {
    TerminalSignals::clear_terminal_restore();
    // Attributes and colours off and the cursor shown, at the start of the row below the
    // screen; nothing that is shown is cleared.
    std::string bytes;
    output_->reset(bytes);
    bytes += sequence("cnorm");
    if (lines_ <= Screen::rows) bytes += terminfo::with(sequence("cup"), lines_ - 1, 0);
    bytes += below_the_screen();
    send(bytes);
    settings_.restore();
    terminfo::unload();
}

// The keyboard's keys come one by one, unechoed, and Enter as a carriage return; the output's
// line ends are the station's own. Ctrl+S must not freeze the station's screen; Ctrl+C and
// Ctrl+Z still signal.
void TerminalDisplay::take_the_keyboard() {
    std::optional<termios> modes = settings_.read();
    if (!modes) return;
    modes->c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    modes->c_lflag |= ISIG;
    modes->c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    modes->c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    modes->c_cc[VMIN] = 1;
    modes->c_cc[VTIME] = 0;
    settings_.change(*modes);
}

// The terminal's size, from the terminal itself or else its description.
void TerminalDisplay::measure() {
    winsize size{};
    if (ioctl(out, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        lines_ = size.ws_row;
        columns_ = size.ws_col;
    } else {
        lines_ = std::max(1, terminfo::number("lines"));
        columns_ = std::max(1, terminfo::number("cols"));
    }
    centre_screen();
}

// From the start of the terminal's last row to the row below the station's screen: on a terminal
// of exactly 25 rows that is a new line, which scrolls the top row away.
std::string TerminalDisplay::below_the_screen() const {
    if (lines_ > Screen::rows) return terminfo::with(sequence("cup"), top_ + Screen::rows, 0);
    return "\r\n";
}

// A console larger than the screen (a mode-setting one is as large as the monitor allows) shows the
// screen in its middle rather than in its top-left corner.
void TerminalDisplay::centre_screen() {
    top_ = std::max(0, (lines_ - Screen::rows) / 2);
    left_ = std::max(0, (columns_ - Screen::columns) / 2);
    output_->place(top_, left_, lines_, columns_);
}

// The colours are set from the terminal's description directly, as each cell needs them.
void TerminalDisplay::set_up_colours() {
    const int colours = terminfo::number("colors");
    if (colours < 8 || sequence("setaf").empty() || sequence("setab").empty()) return;
    colours_ = colours;
    palette_ = palette_from_environment();
}

// How the terminal is to show row `row` of the screen.
TerminalOutput::Row TerminalDisplay::row_of(const Screen& screen, int row) const {
    TerminalOutput::Row cells;
    for (int column = 1; column <= Screen::columns; ++column) {
        const Cell& cell = screen.cell(row, column);
        const TerminalLook look = terminal_look(cell, colours_, palette_);
        TerminalCell& shown = cells[column - 1];
        shown = characters_[cell.ch];
        shown.pen.foreground = static_cast<short>(look.foreground);
        shown.pen.background = static_cast<short>(look.background);
        shown.pen.bold = look.bold;
        shown.pen.blink = look.blink;
        shown.pen.reverse = look.reverse != inverted_[cell.ch];
    }
    return cells;
}

void TerminalDisplay::count_changed_cells(const Screen& screen, int row) {
    for (int column = 1; column <= Screen::columns; ++column) {
        std::optional<Cell>& shown = shown_cells_[row - 1][column - 1];
        if (!shown || !look_alike(*shown, screen.cell(row, column))) ++changed_cells_;
        shown = screen.cell(row, column);
    }
}

// A terminal that has gone away takes nothing more, and there is nobody left to tell.
void TerminalDisplay::send(const std::string& bytes) {
    if (!bytes.empty()) write_all(out, bytes);
}

bool TerminalDisplay::draw(const Screen& screen) {
    changed_cells_ = 0;
    if (too_small()) return show_size_notice();
    buffer_.clear();
    const bool everything = repaint_ || notice_shown_;
    if (everything) {
        shown_cells_ = {};
        TerminalOutput::Grid grid;
        for (int row = 1; row <= Screen::rows; ++row) {
            grid[row - 1] = row_of(screen, row);
            count_changed_cells(screen, row);
            shown_versions_[row - 1] = screen.row_version(row);
        }
        output_->repaint(buffer_, grid);
    } else {
        changed_rows_.clear();
        for (int row = 1; row <= Screen::rows; ++row) {
            if (shown_versions_[row - 1] == screen.row_version(row)) continue;
            changed_rows_.emplace_back(row - 1, row_of(screen, row));
            count_changed_cells(screen, row);
            shown_versions_[row - 1] = screen.row_version(row);
        }
        output_->update(buffer_, changed_rows_);
    }
    repaint_ = notice_shown_ = false;
    send(buffer_);
    return everything || changed_cells_ > 0 || !buffer_.empty();
}

bool TerminalDisplay::too_small() const {
    return lines_ < Screen::rows || columns_ < Screen::columns;
}

bool TerminalDisplay::show_size_notice() {
    if (notice_shown_) return false;
    static constexpr std::string_view lines[] = {"Agrandir la fenêtre"_cp, "à 80 x 25"_cp};
    std::string bytes;
    output_->reset(bytes);
    bytes += sequence("clear");
    int row = std::max(0, lines_ / 2 - 1);
    for (std::string_view line : lines) {
        const int column = std::max(0, (columns_ - static_cast<int>(line.size())) / 2);
        bytes += terminfo::with(sequence("cup"), row++, column);
        for (char c : line) {
            const TerminalCell& cell = characters_[static_cast<std::uint8_t>(c)];
            bytes.append(cell.text.data(), cell.size);
        }
    }
    send(bytes);
    // What the terminal shows is no longer the screen, nor known cell by cell.
    output_->forget();
    notice_shown_ = true;
    return true;
}

void TerminalDisplay::resize() {
    measure();
    // The terminal may have moved or cleared what it showed: send everything again.
    output_->forget();
    repaint_ = true;
    notice_shown_ = false;
    prepare_terminal_restore();
}

void TerminalDisplay::bell() {
    const std::string bell = sequence("bel");
    send(bell.empty() ? sequence("flash") : bell);
}

void TerminalDisplay::suspend() {
    send(restore_bytes_);
    settings_.restore();
}

void TerminalDisplay::resume() {
    // What the shell's user changed meanwhile is what the station puts back at its end.
    take_the_keyboard();
    send(sequence("civis"));
    output_->forget();
    repaint_ = true;
}

// Attributes and colours off, the cursor shown and below the station's rows: what the destructor
// does, prepared now for a signal handler, which may only write.
void TerminalDisplay::prepare_terminal_restore() {
    std::string bytes = sequence("sgr0") + sequence("op");
    // The line-drawing set may be on between draws.
    if (bytes.find(sequence("rmacs")) == std::string::npos) bytes += sequence("rmacs");
    bytes += sequence("cnorm");
    const std::string move = sequence("cup");
    if (lines_ > Screen::rows || move.empty()) {
        bytes += below_the_screen();
    } else {
        bytes += terminfo::with(move, lines_ - 1, 0);
        bytes += "\r\n";
    }
    restore_bytes_ = bytes;
    TerminalSignals::set_terminal_restore(out, bytes);
}

}  // namespace station
