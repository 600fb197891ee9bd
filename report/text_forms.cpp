/*
 * Rewrites ledger text for CSV, JSON or the terminal, appending to the caller's string. The JSON
 * and terminal forms share one loop shape: plain_run copies a stretch of plain ASCII whole, and
 * where it finds none, utf8_length measures the one sequence there, which is copied, escaped or
 * replaced before the loop moves past it. The CSV form only looks for characters that force quotes
 * and leaves the encoding as it is.
 */
#include "report/text_forms.h"

#include <algorithm>
#include <cstdio>

namespace station {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not one.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    unsigned minimum = 0;
    if (first < 0x80) return 1;
    // C0, C1 and F5 to FF never begin valid UTF-8, and 80 to BF only continue a sequence, so they
    // fall through to 0.
    if (first >= 0xC2 && first < 0xE0)
        length = 2, minimum = 0x80;
    else if (first >= 0xE0 && first < 0xF0)
        length = 3, minimum = 0x800;
    else if (first >= 0xF0 && first < 0xF5)
        length = 4, minimum = 0x10000;
    else
        return 0;
    if (at + length > text.size()) return 0;
    // Keeps the payload bits of the first byte: five, four or three for lengths 2, 3 and 4. C3 A9
    // gives 3, then 3 << 6 | 0x29 = 0xE9.
    unsigned code = first & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Refuses sequences longer than needed (E0 80 80 gives 0, under 0x800), surrogates, and codes
    // past the last one (F4 90 80 80 gives 0x110000).
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0;
    return length;
}

}  // namespace

void append_csv_field(std::string& out, std::string_view field) {
    const auto needs_quotes = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
    if (std::none_of(field.begin(), field.end(), needs_quotes)) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

namespace {

// The length of the run at `at` of printable ASCII that needs no escape, which goes out as it is:
// nearly all of a ledger's text.
std::size_t plain_run(std::string_view text, std::size_t at, bool json) {
    std::size_t end = at;
    while (end < text.size()) {
        const auto c = static_cast<unsigned char>(text[end]);
        if (c < 0x20 || c >= 0x7F || (json && (c == '"' || c == '\\'))) break;
        ++end;
    }
    return end - at;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t plain = plain_run(text, at, true)) {
            out.append(text.data() + at, plain);
            at += plain;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8_length(text, at);
        if (length == 0) {
            // One replacement for each bad byte, then a fresh start at the next: a text cut short
            // after E2 82 gives two.
            out += "\\ufffd";
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += text[at];
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += text.substr(at, length);
        }
        at += length;
    }
    out += '"';
}

void append_printable(std::string& out, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t plain = plain_run(text, at, false)) {
            out.append(text.data() + at, plain);
            at += plain;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8_length(text, at);
        // C1 controls (U+0080-U+009F) start escape sequences on some terminals too.
        const bool c1 =
            length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        // A C1 control is valid UTF-8 of two bytes and gives a single '?'. Tabs and line feeds are
        // replaced too, so the text stays on one line.
        if (length == 0 || c1 || byte < 0x20 || byte == 0x7F)
            out += '?';
        else
            out += text.substr(at, length);
        at += length == 0 ? 1 : length;
    }
}

}  // namespace station
