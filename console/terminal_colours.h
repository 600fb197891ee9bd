// How a screen cell's PC colours look on a terminal. PC colour numbers are drawn with the
// terminal's standard palette index of the same colour (the PC numbers blue 1 and red 4, the
// terminal red 1 and blue 4); 8-15 are the bright variants. A foreground of 16-31 blinks; a
// background shows only its low three bits.
#pragma once

#include "console/screen.h"

namespace station {

// The terminal's palette index of PC colour 0-15.
constexpr int palette_index(int pc_colour) {
    constexpr int base[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return base[pc_colour & 7] + (pc_colour & 8);
}

struct TerminalLook {
    int foreground = -1;  // palette indexes; -1 on a terminal without colours
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const TerminalLook&) const = default;
};

// `colours` is the number the terminal has: 16 or more give the bright colours their own palette
// entries; 8 draw them as bold; without colours, bright text is bold and text on any background
// lighter than blue is in reverse video, so help lines, title bars and boxes still stand out.
TerminalLook terminal_look(const Cell& cell, int colours);

}  // namespace station
