#include "console/terminal_charset.h"

#include <string_view>

namespace station {

namespace {

struct LineDrawing {
    char32_t character;
    char letter;
};

// Double lines have no place of their own in the set: they are drawn single.
constexpr LineDrawing line_drawing[] = {
    {U'┌', 'l'}, {U'┐', 'k'}, {U'└', 'm'}, {U'┘', 'j'}, {U'─', 'q'}, {U'│', 'x'}, {U'├', 't'},
    {U'┤', 'u'}, {U'┬', 'w'}, {U'┴', 'v'}, {U'┼', 'n'}, {U'╔', 'l'}, {U'╗', 'k'}, {U'╚', 'm'},
    {U'╝', 'j'}, {U'═', 'q'}, {U'║', 'x'}, {U'╠', 't'}, {U'╣', 'u'}, {U'╦', 'w'}, {U'╩', 'v'},
    {U'╬', 'n'}, {U'░', 'a'}, {U'▒', 'a'}, {U'▓', 'a'}, {U'█', '0'}, {U'▄', '0'}, {U'▀', '0'},
    {U'■', '0'}, {U'▲', '-'}, {U'▼', '.'}, {U'►', '+'}, {U'◄', ','}, {U'↑', '-'}, {U'↓', '.'},
    {U'→', '+'}, {U'←', ','}, {U'♦', '`'}, {U'•', '~'}, {U'°', 'f'}, {U'±', 'g'}, {U'£', '}'},
};

// The plain letter of U+00C0-U+00FF.
constexpr std::string_view latin_letters =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
static_assert(latin_letters.size() == 0x40);

// A character of the same meaning that stands for one the set lacks, where the set has it: the
// Linux console's usual fonts have no up-down arrow (CP850's 18), but an up arrow still reads as
// an arrow key where a bar would not.
struct StandIn {
    char32_t character, stand_in;
};

constexpr StandIn stand_ins[] = {{U'↕', U'↨'}, {U'↕', U'↑'}};

struct Plain {
    char32_t character;
    char ascii;
};

constexpr Plain plain_signs[] = {
    {U'\u00A0', ' '}, {U'¡', '!'}, {U'¢', 'c'}, {U'¤', '*'}, {U'¥', 'Y'}, {U'¦', '|'},
    {U'§', 'S'},      {U'¨', '"'}, {U'©', 'c'}, {U'ª', 'a'}, {U'«', '"'}, {U'¬', '-'},
    {U'\u00AD', '-'}, {U'®', 'r'}, {U'¯', '-'}, {U'²', '2'}, {U'³', '3'}, {U'´', '\''},
    {U'µ', 'u'},      {U'¶', 'P'}, {U'·', '.'}, {U'¸', ','}, {U'¹', '1'}, {U'º', 'o'},
    {U'»', '"'},      {U'¿', '?'}, {U'ı', 'i'}, {U'ƒ', 'f'}, {U'‗', '_'}, {U'↕', '|'},
    {U'↔', '-'},      {U'‼', '!'}, {U'⌂', '^'},
};

char plain(char32_t character) {
    if (character >= 0xC0 && character <= 0xFF) return latin_letters[character - 0xC0];
    for (const Plain& sign : plain_signs)
        if (sign.character == character) return sign.ascii;
    return '?';
}

}  // namespace

Glyph glyph_for(char32_t character, const std::function<bool(char32_t)>& has) {
    if (character < 0x80 || has(character)) return {character};
    for (const StandIn& near : stand_ins)
        if (near.character == character && has(near.stand_in)) return {near.stand_in};
    for (const LineDrawing& drawing : line_drawing)
        if (drawing.character == character) return {U' ', drawing.letter};
    return {static_cast<char32_t>(plain(character))};
}

}  // namespace station
