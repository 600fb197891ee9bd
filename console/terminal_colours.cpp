#include "console/terminal_colours.h"

#include <cstdlib>
#include <string_view>

namespace station {

TerminalLook terminal_look(const Cell& cell, int colours, Palette palette) {
    const int foreground = colour::without_blinking(cell.fg);
    const int background = colour::without_brightness(cell.bg);
    TerminalLook look;
    look.blink = colour::blinks(cell.fg);
    if (colours >= 256 && palette == Palette::pc) {
        look.foreground = pc_palette_index(foreground);
        look.background = pc_palette_index(background);
    } else if (colours >= 16) {
        look.foreground = palette_index(foreground);
        look.background = palette_index(background);
    } else if (colours >= 8) {
        look.foreground = palette_index(colour::without_brightness(foreground));
        look.background = palette_index(background);
        look.bold = colour::is_bright(foreground);
    } else {
        look.bold = colour::is_bright(foreground);
        look.reverse = background > colour::blue;
    }
    return look;
}

Palette palette_from_environment() {
    const char* setting = std::getenv("CARDSTATION_PALETTE");
    return setting && std::string_view(setting) == "terminal" ? Palette::terminal : Palette::pc;
}

}  // namespace station
