#include "console/terminal_colours.h"

#include <cstdlib>
#include <string_view>

namespace station {

TerminalLook terminal_look(const Cell& cell, int colours, Palette palette) {
    const int foreground = cell.fg & 15;
    const int background = cell.bg & 7;
    TerminalLook look;
    look.blink = cell.fg >= 16;
    if (colours >= 256 && palette == Palette::pc) {
        look.foreground = pc_palette_index(foreground);
        look.background = pc_palette_index(background);
    } else if (colours >= 16) {
        look.foreground = palette_index(foreground);
        look.background = palette_index(background);
    } else if (colours >= 8) {
        look.foreground = palette_index(foreground & 7);
        look.background = palette_index(background);
        look.bold = foreground >= 8;
    } else {
        look.bold = foreground >= 8;
        look.reverse = background >= 2;
    }
    return look;
}

Palette palette_from_environment() {
    const char* setting = std::getenv("CARDSTATION_PALETTE");
    return setting && std::string_view(setting) == "terminal" ? Palette::terminal : Palette::pc;
}

}  // namespace station
