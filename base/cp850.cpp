#include "base/cp850.h"

namespace station::cp850 {

std::string from_utf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        auto byte = from_unicode(next_code_point(utf8, pos));
        out.push_back(static_cast<char>(byte ? *byte : '?'));
    }
    return out;
}

static void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string to_utf8(std::string_view cp850_text) {
    std::string out;
    out.reserve(cp850_text.size() * 2);
    for (char c : cp850_text) append_utf8(out, to_unicode(static_cast<std::uint8_t>(c)));
    return out;
}

}  // namespace station::cp850
