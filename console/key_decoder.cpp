#include "console/key_decoder.h"

#include <algorithm>
#include <cctype>

#include "base/cp850.h"

namespace station {

namespace {

constexpr char esc = '\x1B';
// No key sends more; a sequence that runs on beyond this is not a key and is dropped.
constexpr std::size_t longest_sequence = 64;

namespace scan {
constexpr int ctrl_at = 3, shift_tab = 15, f1 = 59, f6 = 64, home = 71, up = 72, page_up = 73,
              left = 75, right = 77, end = 79, down = 80, page_down = 81, insert = 82, del = 83,
              f11 = 133, f12 = 134;
}  // namespace scan

std::string extended(int scan_code) {
    return std::string{'\0', static_cast<char>(scan_code)};
}

struct KeyOf {
    int sent;  // the final byte or number the terminal sends
    int scan_code;
};

template <std::size_t N>
std::string look_up(const KeyOf (&table)[N], int sent) {
    for (const KeyOf& key : table)
        if (key.sent == sent) return extended(key.scan_code);
    return {};
}

// The final bytes that CSI and SS3 sequences share: arrows, Home, End and F1-F4.
std::string cursor_key(char final) {
    static constexpr KeyOf keys[] = {{'A', scan::up},    {'B', scan::down},   {'C', scan::right},
                                     {'D', scan::left},  {'H', scan::home},   {'F', scan::end},
                                     {'P', scan::f1},    {'Q', scan::f1 + 1}, {'R', scan::f1 + 2},
                                     {'S', scan::f1 + 3}};
    return look_up(keys, final);
}

// "ESC [ n ~" of the VT220 and the Linux console (1 and 4 there, 7 and 8 in rxvt, are Home, End).
std::string numbered_key(int number) {
    static constexpr KeyOf keys[] = {
        {1, scan::home},    {2, scan::insert},    {3, scan::del},     {4, scan::end},
        {5, scan::page_up}, {6, scan::page_down}, {7, scan::home},    {8, scan::end},
        {11, scan::f1},     {12, scan::f1 + 1},   {13, scan::f1 + 2}, {14, scan::f1 + 3},
        {15, scan::f1 + 4}, {17, scan::f6},       {18, scan::f6 + 1}, {19, scan::f6 + 2},
        {20, scan::f6 + 3}, {21, scan::f6 + 4},   {23, scan::f11},    {24, scan::f12}};
    return look_up(keys, number);
}

// "ESC O x" of a keypad in application mode: its Enter and its character keys.
std::string keypad_key(char final) {
    if (final == 'M') return "\r";
    if (final >= 'j' && final <= 'y') return std::string(1, "*+,-./0123456789"[final - 'j']);
    return {};
}

// Alt and a letter or digit: the PC's Alt key codes; other Alt keys have none and are dropped.
std::string alt_key(char c) {
    static constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr int row_codes[] = {16, 30, 44};
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int row = 0; row < 3; ++row) {
        std::size_t at = rows[row].find(lower);
        if (at != std::string_view::npos) return extended(row_codes[row] + static_cast<int>(at));
    }
    static constexpr std::string_view digits = "1234567890-=";
    std::size_t at = digits.find(c);
    if (at != std::string_view::npos) return extended(120 + static_cast<int>(at));
    return {};
}

bool in_range(char c, int low, int high) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= low && byte <= high;
}

// The first number of a parameter list such as "1;5" (1 when there is none).
int first_number(std::string_view parameters) {
    int number = 0;
    bool any = false;
    for (char c : parameters) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        number = std::min(number * 10 + (c - '0'), 10000);
        any = true;
    }
    return any ? number : 1;
}

struct Decoded {
    std::size_t length;  // bytes used
    std::string key;     // "" when they were an ignored key
};

// A sequence whose end has not come: wait for it, or drop it when nothing more is coming.
std::optional<Decoded> unfinished(std::string_view bytes, bool settle) {
    if (settle || bytes.size() > longest_sequence) return Decoded{bytes.size(), ""};
    return std::nullopt;
}

// Parameters 0x30-0x3F, intermediates 0x20-0x2F, then the final byte 0x40-0x7E, from `start`. A
// byte that fits none breaks the sequence off: what came so far is dropped, that byte read afresh.
// A sequence with no final byte within `longest_sequence` bytes is dropped there, however its
// bytes were split into reads, so that the keys never depend on the split.
template <typename KeyOfFinal>
std::optional<Decoded> decode_sequence(std::string_view bytes, std::size_t start, bool settle,
                                       KeyOfFinal key_of) {
    const std::size_t limit = std::min(bytes.size(), longest_sequence);
    std::size_t end = start;
    while (end < limit && in_range(bytes[end], 0x30, 0x3F)) ++end;
    const std::string_view parameters = bytes.substr(start, end - start);
    const std::size_t parameters_end = end;
    while (end < limit && in_range(bytes[end], 0x20, 0x2F)) ++end;
    if (end == longest_sequence) return Decoded{end, ""};
    if (end == bytes.size()) return unfinished(bytes, settle);
    const char final = bytes[end];
    if (!in_range(final, 0x40, 0x7E)) return Decoded{end, ""};
    // Private markers (mouse reports, terminal answers) and intermediates are no key.
    const bool plain =
        parameters_end == end &&
        (parameters.empty() || std::isdigit(static_cast<unsigned char>(parameters[0])));
    return Decoded{end + 1, plain ? key_of(final, parameters) : ""};
}

// `bytes` starts with ESC.
std::optional<Decoded> decode_escape(std::string_view bytes, bool settle) {
    if (bytes.size() == 1) {
        if (settle) return Decoded{1, "\x1B"};
        return std::nullopt;
    }
    const char second = bytes[1];
    if (second == '[') {
        // The Linux console's F1-F5: ESC [ [ A-E.
        if (bytes.size() >= 3 && bytes[2] == '[') {
            if (bytes.size() == 3) return unfinished(bytes, settle);
            const char key = bytes[3];
            return Decoded{4, in_range(key, 'A', 'E') ? extended(scan::f1 + key - 'A') : ""};
        }
        return decode_sequence(bytes, 2, settle, [](char final, std::string_view parameters) {
            if (final == '~') return numbered_key(first_number(parameters));
            if (final == 'Z') return extended(scan::shift_tab);
            return cursor_key(final);
        });
    }
    if (second == 'O') {
        return decode_sequence(bytes, 2, settle, [](char final, std::string_view) {
            std::string key = cursor_key(final);
            return key.empty() ? keypad_key(final) : key;
        });
    }
    if (in_range(second, 0x20, 0x7E)) return Decoded{2, alt_key(second)};
    // ESC before a control character, another ESC or a non-ASCII character: two keys.
    return Decoded{1, "\x1B"};
}

// `bytes` starts with a byte of 0x80 or more.
std::optional<Decoded> decode_utf8(std::string_view bytes, bool settle) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = (lead >> 5) == 0x6    ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0) return Decoded{1, ""};
    for (std::size_t i = 1; i < std::min(length, bytes.size()); ++i)
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return Decoded{i, ""};
    if (bytes.size() < length) return unfinished(bytes, settle);
    std::size_t pos = 0;
    const char32_t code_point = cp850::next_code_point(bytes.substr(0, length), pos);
    const std::optional<std::uint8_t> byte = cp850::from_unicode(code_point);
    // A long form of an ASCII character is not a key anyone typed.
    if (code_point < 0x80 || !byte) return Decoded{length, ""};
    return Decoded{length, std::string(1, static_cast<char>(*byte))};
}

// A byte below 0x80 other than ESC. `right_after_enter`: a CR came just before.
Decoded decode_ascii(char byte, bool right_after_enter) {
    switch (byte) {
        // Ctrl+@ sends NUL; the PC gives it as an extended key, and a key text never starts with
        // NUL unless a scan code follows.
        case '\0':
            return Decoded{1, extended(scan::ctrl_at)};
        case '\n':
            // Terminals that send CR LF for Enter send the two together.
            return Decoded{1, right_after_enter ? "" : "\r"};
        case '\x7F':
        case '\x08':
            return Decoded{1, "\x08"};
        default:
            return Decoded{1, std::string(1, byte)};
    }
}

}  // namespace

void KeyDecoder::take(std::string_view bytes, double now) {
    // Bytes held from earlier read calls that have waited their time are settled first, so an Esc
    // pressed a while before a letter is never taken for Alt and the letter.
    if (!held_.empty() && now >= last_byte_at_ + escape_wait) decode(now, true);
    held_.append(bytes);
    if (!bytes.empty()) last_byte_at_ = now;
    decode(now, false);
}

std::string KeyDecoder::next_key(double now) {
    if (!held_.empty() && now >= last_byte_at_ + escape_wait) decode(now, true);
    if (keys_.empty()) return {};
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
}

std::optional<double> KeyDecoder::pending_until() const {
    if (held_.empty()) return std::nullopt;
    return last_byte_at_ + escape_wait;
}

// Decodes the held bytes into keys as far as they are whole. When settling, nothing more is
// coming: an unfinished sequence is dropped and a lone ESC is the Esc key.
void KeyDecoder::decode(double now, bool settle) {
    std::size_t pos = 0;
    while (pos < held_.size()) {
        const std::string_view rest = std::string_view(held_).substr(pos);
        std::optional<Decoded> decoded;
        if (rest[0] == esc)
            decoded = decode_escape(rest, settle);
        else if (static_cast<unsigned char>(rest[0]) >= 0x80)
            decoded = decode_utf8(rest, settle);
        else
            decoded = decode_ascii(rest[0], enter_at_ && now - *enter_at_ <= escape_wait);
        if (!decoded) break;
        enter_at_ = rest[0] == '\r' ? std::optional<double>(now) : std::nullopt;
        if (!decoded->key.empty()) keys_.push_back(std::move(decoded->key));
        pos += decoded->length;
    }
    held_.erase(0, pos);
}

}  // namespace station
