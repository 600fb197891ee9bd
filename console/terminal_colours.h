// How a screen cell's PC colours look on a terminal. PC colour numbers are drawn with the
// terminal's standard palette index of the same colour (the PC numbers blue 1 and red 4, the
// terminal red 1 and blue 4); 8-15 are the bright variants. A foreground of 16-31 blinks; a
// background shows only its low three bits.
//
// Indices 0-15 follow each user's theme, and on most terminal emulators the PC's brown is an
// olive yellow that takes the contrast out of the yellow-on-brown boxes. Indices 16-255 have the
// same colour everywhere, so a terminal with 256 colours gets the PC's own colours from them.
#pragma once

#include "console/pc_colours.h"
#include "console/screen.h"

namespace station {

// The terminal's palette index of PC colour 0-15.
constexpr int palette_index(int pc_colour) {
    constexpr int base[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // The terminal's bright colours stand 8 above the others too.
    return base[colour::without_brightness(pc_colour)] + (colour::is_bright(pc_colour) ? 8 : 0);
}

// The fixed 256-colour index nearest to PC colour 0-15 (brown #af5f00, yellow #ffff5f...).
constexpr int pc_palette_index(int pc_colour) {
    constexpr int nearest[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                 240, 63, 83, 87, 203, 207, 227, 231};
    return nearest[colour::without_blinking(pc_colour)];
}

// Which colours a terminal with 256 of them draws with.
enum class Palette {
    pc,        // the PC's own colours, from the fixed indices
    terminal,  // the terminal's indices 0-15, as on a 16-colour terminal
};

struct TerminalLook {
    int foreground = -1;  // palette indexes; -1 on a terminal without colours
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const TerminalLook&) const = default;
};

// `colours` is the number the terminal has: 256 or more take `palette`; 16 or more give the bright
// colours their own palette entries; 8 draw them as bold; without colours, bright text is bold and
// text on any background lighter than blue is in reverse video, so help lines, title bars and
// boxes still stand out.
TerminalLook terminal_look(const Cell& cell, int colours, Palette palette = Palette::pc);

// The palette CARDSTATION_PALETTE asks for: "terminal" keeps the terminal's own colours; anything
// else, or nothing, the PC's.
Palette palette_from_environment();

}  // namespace station
