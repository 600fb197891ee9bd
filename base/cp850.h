// Text inside the station is code page 850: screen cells, key texts, files and the bytes on the
// reader line are all CP850 bytes held in std::string. Literals are written readably in UTF-8 and
// turned into CP850 at compile time with the _cp suffix, which refuses a character CP850 lacks:
//
//     screen.write_text("Numéro CARTE"_cp);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace station::cp850 {

// What each CP850 byte looks like, as a Unicode code point. 0x00-0x1F are the PC glyphs
// (0x12 is the up-down arrow of the form's key help), 0x7F is the house.
inline constexpr std::array<char32_t, 256> to_unicode_table = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00F8', U'\u00A3', U'\u00D8', U'\u00D7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u00AE', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u00C1', U'\u00C2', U'\u00C0',
    U'\u00A9', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u00A2', U'\u00A5', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u00E3', U'\u00C3',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u00A4',
    U'\u00F0', U'\u00D0', U'\u00CA', U'\u00CB', U'\u00C8', U'\u0131', U'\u00CD', U'\u00CE',
    U'\u00CF', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u00A6', U'\u00CC', U'\u2580',
    U'\u00D3', U'\u00DF', U'\u00D4', U'\u00D2', U'\u00F5', U'\u00D5', U'\u00B5', U'\u00FE',
    U'\u00DE', U'\u00DA', U'\u00DB', U'\u00D9', U'\u00FD', U'\u00DD', U'\u00AF', U'\u00B4',
    U'\u00AD', U'\u00B1', U'\u2017', U'\u00BE', U'\u00B6', U'\u00A7', U'\u00F7', U'\u00B8',
    U'\u00B0', U'\u00A8', U'\u00B7', U'\u00B9', U'\u00B3', U'\u00B2', U'\u25A0', U'\u00A0',
};

inline constexpr char32_t to_unicode(std::uint8_t byte) {
    return to_unicode_table[byte];
}

// The CP850 byte of a code point, if CP850 has one. Control codes stand for themselves; where a
// glyph appears twice (¶ and § among the PC glyphs and again at 0xF4 and 0xF5) the upper one wins.
inline constexpr std::optional<std::uint8_t> from_unicode(char32_t code_point) {
    if (code_point < 0x20) return static_cast<std::uint8_t>(code_point);
    for (int byte = 255; byte >= 0x20; --byte)
        if (to_unicode_table[byte] == code_point) return static_cast<std::uint8_t>(byte);
    if (code_point == 0x7F) return 0x7F;
    return std::nullopt;
}

// The glyphs below 0x20 that the station writes by name, since a _cp literal keeps those bytes
// as the control characters they also are.
inline constexpr char up_down_arrow = '\x12';  // ↕

// Decodes one UTF-8 sequence starting at text[pos]; advances pos. Malformed input gives U+FFFD
// and skips one byte.
constexpr char32_t next_code_point(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return U'\uFFFD';
    }
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return U'\uFFFD';
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    pos += length;
    return cp;
}

// UTF-8 to CP850 at run time; characters CP850 lacks become '?'.
std::string from_utf8(std::string_view utf8);
// CP850 to UTF-8, for showing station text to a person (test failures, the simulator's log).
std::string to_utf8(std::string_view cp850_text);

namespace detail {
template <std::size_t N>
struct Utf8Literal {
    char bytes[N]{};
    constexpr Utf8Literal(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
    }
    constexpr std::string_view view() const { return {bytes, N - 1}; }
};

constexpr std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
    return count;
}

template <Utf8Literal literal>
struct Converted {
    static constexpr std::size_t size = count_code_points(literal.view());
    static constexpr std::array<char, size + 1> bytes = [] {
        std::array<char, size + 1> out{};
        std::string_view text = literal.view();
        std::size_t pos = 0;
        for (std::size_t i = 0; i < size; ++i) {
            auto byte = from_unicode(next_code_point(text, pos));
            if (!byte) throw "character not in code page 850";  // stops the build
            out[i] = static_cast<char>(*byte);
        }
        return out;
    }();
};
}  // namespace detail

}  // namespace station::cp850

namespace station {

// A CP850 literal: static bytes, usable wherever a std::string_view or a std::string is wanted,
// and joinable with + into a std::string.
struct Cp850Literal {
    std::string_view text;
    constexpr operator std::string_view() const { return text; }
    operator std::string() const { return std::string(text); }
    std::size_t size() const { return text.size(); }
};
inline std::string operator+(Cp850Literal a, std::string_view b) {
    return std::string(a.text).append(b);
}
inline std::string operator+(std::string a, Cp850Literal b) {
    return a.append(b.text);
}
inline std::string operator+(Cp850Literal a, const std::string& b) {
    return a + std::string_view(b);
}
inline std::string operator+(Cp850Literal a, Cp850Literal b) {
    return a + b.text;
}
inline bool operator==(Cp850Literal a, std::string_view b) {
    return a.text == b;
}

// "Numéro"_cp is the CP850 text of the UTF-8 literal, checked when the program is built.
template <cp850::detail::Utf8Literal literal>
constexpr Cp850Literal operator""_cp() {
    using C = cp850::detail::Converted<literal>;
    return {std::string_view(C::bytes.data(), C::size)};
}
}  // namespace station
