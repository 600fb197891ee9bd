// The access code that opens the station, as the operator types it at start-up and the setup tool
// takes it: up to four characters, each a digit or a capital letter A-F. The site file keeps it
// padded with blanks to four; four blanks are no code (Enter alone opens the station).
#pragma once

#include <cstddef>

namespace station {

inline constexpr std::size_t access_code_length = 4;

constexpr bool is_access_code_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace station
