// Fixed-width numbers in the report's files, read without trusting the text.
#pragma once

#include <string_view>

namespace station {

// The value of the `count` digits at `at` in `text`, or -1 when they are not all there.
inline int digits_at(std::string_view text, std::size_t at, std::size_t count) {
    if (at > text.size() || count > text.size() - at) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace station
