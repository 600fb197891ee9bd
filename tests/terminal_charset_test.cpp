#include "console/terminal_charset.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace station {
namespace {

bool utf8(char32_t) {
    return true;
}
bool latin1(char32_t c) {
    return c < 0x100;
}
bool ascii(char32_t c) {
    return c < 0x80;
}
// A Linux console's usual font: no up-down arrow, but the up and down arrows.
bool console_font(char32_t c) {
    return c != U'↕' && c != U'↨';
}

TEST(TerminalCharset, WhatATerminalShowsForACharacterItsSetLacks) {
    struct Case {
        char32_t character;
        bool (*has)(char32_t);
        Glyph shown;
    } cases[] = {
        {U'A', ascii, {U'A'}},
        {U'é', utf8, {U'é'}},
        {U'é', latin1, {U'é'}},  // accents where the set has them
        {U'é', ascii, {U'e'}},
        {U'Ç', ascii, {U'C'}},
        {U'ı', latin1, {U'i'}},
        {U'«', ascii, {U'"'}},
        {U'┌', utf8, {U'┌'}},
        {U'┌', latin1, {U' ', 'l'}},  // boxes and shades through the line-drawing set
        {U'─', ascii, {U' ', 'q'}},
        {U'│', ascii, {U' ', 'x'}},
        {U'╝', ascii, {U' ', 'j'}},  // double lines drawn single
        {U'▒', ascii, {U' ', 'a'}},
        {U'█', latin1, {U' ', '0'}},
        {U'£', latin1, {U'£'}},
        {U'£', ascii, {U' ', '}'}},
        {U'☺', latin1, {U'?'}},
        {U'↕', utf8, {U'↕'}},
        {U'↕', console_font, {U'↑'}},  // a stand-in of the same meaning that the font has
        {U'↕', latin1, {U'|'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(glyph_for(c.character, c.has), c.shown)
            << "U+" << std::hex << static_cast<std::uint32_t>(c.character);
}

}  // namespace
}  // namespace station
