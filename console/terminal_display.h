// The real terminal on standard input and output, described by its terminfo entry: its modes
// set for the station and put back, and the station's 80x25 screen model copied to it by
// console/terminal_output.h, which sends only what changed.
// Characters go in the locale's character set (LC_CTYPE): all of them in UTF-8; elsewhere boxes
// and shading through the terminal's line-drawing set and accents where the set has them
// (console/terminal_charset.h).
//
// The terminal stays on its normal screen, never the alternate one, so that when the program ends
// its last screen stays visible with the shell's prompt below it.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console_font.h"
#include "console/screen.h"
#include "console/terminal_charset.h"
#include "console/terminal_colours.h"
#include "console/terminal_output.h"
#include "console/terminal_settings.h"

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
    // Ctrl+Z: the terminal as the shell wants it while the station is stopped, then the
    // station's again, every cell of it sent anew.
    void suspend();
    void resume();
    // The font of a Linux virtual console; nothing on any other terminal.
    const std::optional<ConsoleFont>& console_font() const { return font_; }

  private:
    bool show_size_notice();
    void centre_screen();
    TerminalOutput::Row row_of(const Screen& screen, int row) const;
    void count_changed_cells(const Screen& screen, int row);
    void send(const std::string& bytes);
    void take_the_keyboard();
    void measure();
    void set_up_colours();
    void prepare_terminal_restore();
    std::string below_the_screen() const;

    TerminalSettings settings_{STDOUT_FILENO};
    int lines_ = Screen::rows, columns_ = Screen::columns;  // the terminal's size
    int colours_ = 0;  // 0 without colour
    Palette palette_ = Palette::pc;
    std::optional<ConsoleFont> font_;
    // How each CP850 character is shown, and whether it is a blank in reverse video instead (a
    // block where the line-drawing set has none).
    std::array<TerminalCell, 256> characters_{};
    std::array<bool, 256> inverted_{};
    std::optional<TerminalOutput> output_;
    std::string restore_bytes_;  // what a crash, a stop or the end write first
    std::string buffer_;
    std::vector<std::pair<int, TerminalOutput::Row>> changed_rows_;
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
