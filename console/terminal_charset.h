// What a terminal whose character set lacks a character shows instead: a character of the same
// meaning that the set has, where there is one; box drawing, shading and arrows through the
// terminal's line-drawing set (the VT100's alternate characters, which ncurses names ACS_ULCORNER,
// ACS_HLINE, ACS_CKBOARD...); an accented letter as its plain letter; anything else as a question
// mark. A UTF-8 terminal has every character, unless its font lacks some, as a Linux console's may.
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
