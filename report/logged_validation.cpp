/*
 * Matches one log line against a fixed layout and keeps its day, second and logged number. The
 * first 28 characters are read by position; the rest is taken off the front piece by piece,
 * because the degree sign and the accented letter are one byte each in code page 850 and two in
 * UTF-8.
 */
#include "report/logged_validation.h"

#include "report/digits.h"

namespace station {

namespace {

// Takes `prefix` off the front of `text`, in code page 850 or in UTF-8.
bool take(std::string_view& text, std::string_view cp850, std::string_view utf8) {
    for (const std::string_view prefix : {cp850, utf8}) {
        if (text.starts_with(prefix)) {
            text.remove_prefix(prefix.size());
            return true;
        }
    }
    return false;
}

// One to three digits at the front of `text`, taken off.
int take_number(std::string_view& text) {
    std::size_t count = 0;
    while (count < text.size() && count < 4 && text[count] >= '0' && text[count] <= '9') ++count;
    // The count can reach four, so that 1234 is refused instead of being read as 123 with a 4 left
    // over.
    if (count == 0 || count > 3) return -1;
    const int value = digits_at(text, 0, count);
    text.remove_prefix(count);
    return value;
}

}  // namespace

std::optional<LoggedValidation> logged_validation_from(std::string_view line) {
    if (line.size() < 28 || line[2] != '-' || line[5] != '-' || line[16] != ':' ||
        line[19] != ':' || line.substr(10, 4) != "    " || line.substr(22, 6) != "      ")
        return std::nullopt;
    // The month comes first: 01-03-2027 is 3 January.
    const int month = digits_at(line, 0, 2), day = digits_at(line, 3, 2),
              year = digits_at(line, 6, 4), hour = digits_at(line, 14, 2),
              minute = digits_at(line, 17, 2), second = digits_at(line, 20, 2);
    const auto date = day_of(year, month, day);
    if (!date || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    std::string_view rest = line.substr(28);
    if (!take(rest, " N\xF8:", " N\xC2\xB0:")) return std::nullopt;
    const int number = take_number(rest);
    // The order matters, as each call shortens rest. The duration must be present but is not kept.
    if (number < 0 || !take(rest, "    Unit\x82:", "    Unit\xC3\xA9:") || take_number(rest) < 0 ||
        rest != "s")
        return std::nullopt;
    return LoggedValidation{*date, hour * 3600 + minute * 60 + second, number};
}

}  // namespace station
