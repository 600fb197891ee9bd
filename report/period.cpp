/*
 * Converts between day counts and dates, and reads dates as typed. Typed text is first split into
 * three numbers, and day_of then decides whether they make a real date, so both typed forms and
 * the ledger and log readers share one calendar check.
 */
#include "report/period.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>

namespace station {

namespace {

// The whole of `text` as a number of 1 to `max_digits` digits.
std::optional<int> number_in(std::string_view text, std::size_t max_digits) {
    if (text.empty() || text.size() > max_digits) return std::nullopt;
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping before the end means that something other than a digit followed, as in "3x".
    if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The three numbers of "A<sep>B<sep>C".
std::optional<std::array<int, 3>> three_numbers(std::string_view text, char separator,
                                                std::array<std::size_t, 3> max_digits) {
    std::array<int, 3> numbers{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The third number takes all that is left, so a further separator ends up inside it and
        // number_in refuses it.
        const std::size_t end = i < 2 ? text.find(separator) : text.size();
        if (end == std::string_view::npos) return std::nullopt;
        const auto number = number_in(text.substr(0, end), max_digits[i]);
        if (!number) return std::nullopt;
        numbers[i] = *number;
        text.remove_prefix(i < 2 ? end + 1 : end);
    }
    return numbers;
}

}  // namespace

std::optional<Day> day_of(int year, int month, int day) {
    using namespace std::chrono;
    // Checked before the chrono types are built, as those do not keep a month or day above 255
    // faithfully.
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const year_month_day date{std::chrono::year{year},
                              std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // Catches days within 1 to 31 that the month lacks: 29 February passes in 2028 but not in
    // 2027.
    if (!date.ok()) return std::nullopt;
    return static_cast<Day>(sys_days(date).time_since_epoch().count());
}

std::string day_text(Day day) {
    using namespace std::chrono;
    const year_month_day date{sys_days(days(day))};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::optional<Day> day_from_typed(std::string_view typed, Day today) {
    if (typed == "today") return today;
    if (typed == "yesterday") return today - 1;
    // The limits allow ten characters at most, so a length of ten means every part has its full
    // width: 2027-1-3 is refused.
    if (const auto iso = three_numbers(typed, '-', {4, 2, 2}); iso && typed.size() == 10)
        return day_of((*iso)[0], (*iso)[1], (*iso)[2]);
    // Two-digit years are refused: 03/01/27 could be any century.
    const bool four_digit_year = typed.size() > 4 && typed[typed.size() - 5] == '/';
    // Here the day and month may have one digit: 3/1/2027 is 3 January.
    if (const auto site = three_numbers(typed, '/', {2, 2, 4}); site && four_digit_year)
        return day_of((*site)[2], (*site)[1], (*site)[0]);
    return std::nullopt;
}

}  // namespace station
