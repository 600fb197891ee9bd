// The real terminal on standard input and output, driven through ncursesw: the station's 80x25
// screen model is copied to it row by row, and ncurses sends only what changed. Characters go
// in the locale's character set (LC_CTYPE): all of them in UTF-8; elsewhere boxes and shading
// through the terminal's line-drawing set and accents where the set has them
// (console/terminal_charset.h).
//
// The terminal stays on its normal screen, never the alternate one, so that when the program ends
// its last screen stays visible with the shell's prompt below it.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "console/console_font.h"
#include "console/screen.h"
#include "console/terminal_charset.h"
#include "console/terminal_colours.h"
#include "console/terminal_settings.h"

struct screen;  // ncurses' SCREEN

namespace station {

class TerminalDisplay {
  public:
    // Takes over the terminal; std::runtime_error when standard input or output is no terminal
    // or the terminal type is unknown.
    TerminalDisplay();
    // Puts back the terminal's modes and colours, with the cursor below the station's rows.
    ~TerminalDisplay();
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    // Copies the rows that changed since the last draw. On a terminal larger than the screen the
    // screen sits in its middle, the rest in the terminal's own colours; on one smaller it shows a
    // notice to enlarge the window instead, and the whole screen once it is large enough. True
    // when something was sent.
    bool draw(const Screen& screen);
    // The cells of the last draw that look different from what the terminal showed.
    int changed_cells() const { return changed_cells_; }
    // The terminal's size has changed: take the new size; the next draw repaints everything.
    void resize();
    void bell();
    // The terminal is smaller than the screen: only the notice to enlarge it shows.
    bool too_small() const;
    // The font of a Linux virtual console; nothing on any other terminal.
    const std::optional<ConsoleFont>& console_font() const { return font_; }

  private:
    bool show_size_notice();
    void centre_screen();
    void copy_row(const Screen& screen, int row);
    short colour_pair(int foreground, int background);
    void stay_on_normal_screen();
    void set_up_colours();
    void prepare_terminal_restore();
    std::string below_the_screen() const;

    ::screen* terminal_ = nullptr;
    TerminalSettings settings_{STDOUT_FILENO};
    int colours_ = 0;  // 0 without colour
    int pair_count_ = 0;
    Palette palette_ = Palette::pc;
    std::optional<ConsoleFont> font_;
    std::array<Glyph, 256> glyphs_{};             // how each CP850 character is shown
    bool block_in_set_ = false;                   // the line-drawing set has a solid block
    std::map<std::pair<int, int>, short> pairs_;  // by foreground and background index
    short next_pair_ = 1;
    std::array<std::uint64_t, Screen::rows> shown_versions_{};
    // The terminal's row and column (from 0) of the screen's top-left cell.
    int top_ = 0, left_ = 0;
    bool repaint_ = true;
    bool notice_shown_ = false;
    // What the terminal shows, cell by cell (none after it was cleared), and how many cells the
    // last draw changed.
    std::array<std::array<std::optional<Cell>, Screen::columns>, Screen::rows> shown_cells_{};
    int changed_cells_ = 0;
};

}  // namespace station
