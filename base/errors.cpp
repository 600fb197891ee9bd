/*
 * Turns the error table into constant rows and searches them by number, with a general row for the
 * rest, so a lookup always yields one.
 */
#include "base/errors.h"

#include "base/cp850.h"

namespace station {

namespace {

// The table's rows name these four constants, so they must stand before error_codes expands it.
constexpr bool numbered = true;
constexpr bool unnumbered = false;
constexpr bool line_closed = true;
constexpr bool line_kept = false;

#define STATION_ERROR_ROW(name, number, box, shown, then, line, meaning) \
    {number, box, shown, AfterError::then, line, meaning},
constexpr ErrorCode error_codes[] = {STATION_ERROR_CODES(STATION_ERROR_ROW)};
#undef STATION_ERROR_ROW

// Its number stays 0 whatever was asked: error_code(99) returns this row, and 99 is known only to
// the caller.
constexpr ErrorCode any_other_code = {
    0, " ERREUR TYPE: "_cp, numbered, AfterError::restart, line_kept, "error"};

}  // namespace

const ErrorCode& error_code(int code) {
    for (const ErrorCode& row : error_codes)
        if (row.number == code) return row;
    return any_other_code;
}

std::string_view error_meaning(int code) {
    return error_code(code).meaning;
}

}  // namespace station
