// What a terminal whose character set lacks a character shows instead. Box drawing, shading and
// arrows go through the terminal's line-drawing set (the VT100's alternate characters, which
// ncurses names ACS_ULCORNER, ACS_HLINE, ACS_CKBOARD...); an accented letter becomes its plain
// letter; anything else a question mark. A UTF-8 terminal has every character.
#pragma once

#include <functional>

namespace station {

struct Glyph {
    char32_t character = U' ';  // to send as it is, when `line_drawing` is 0
    char line_drawing = 0;      // else the letter of the line-drawing set: 'l' is ┌, 'q' is ─
    bool operator==(const Glyph&) const = default;
};

// How to show `character` on a terminal whose set has the characters `has` says it has.
Glyph glyph_for(char32_t character, const std::function<bool(char32_t)>& has);

}  // namespace station
