#include "files/programming_log.h"

#include "base/cp850.h"

namespace station {

namespace {

// The text followed by blanks up to `width` characters.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

}  // namespace

std::string ProgrammingLogLine::text() const {
    std::string line = padded(date, 14) + padded(time, 14);
    line += " N°:"_cp;
    line += card_number;
    line += "    Unité:"_cp;
    line += unit_duration;
    line += "s";
    return line;
}

// Date and time come from one reading of the clock, so that a validation at midnight is not logged
// with the day before and the time after; the ledger's record of the validation has the same.
std::string programming_log_line(const ClockReading& now, std::string_view number_text,
                                 std::string_view duration_text) {
    return ProgrammingLogLine{date_text(now), time_text(now), std::string(number_text),
                              std::string(duration_text)}
        .text();
}

}  // namespace station
