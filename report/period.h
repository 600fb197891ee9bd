// The days a report covers, and the dates its command line takes as people type them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace station {

// A calendar day as a count of days since 1970-01-01, so that days compare and step as numbers.
using Day = int;

// The day of a year, month and day of the month; nothing for a date that does not exist.
std::optional<Day> day_of(int year, int month, int day);
// "2027-01-03".
std::string day_text(Day day);

// A date as typed: 2027-01-03, 03/01/2027 (day first, as the site writes it), today or
// yesterday (taken from `today`). Nothing for anything else.
std::optional<Day> day_from_typed(std::string_view typed, Day today);

// The first and last days of a report, both included; open on a side not given.
struct Period {
    std::optional<Day> since, until;
    bool holds(Day day) const { return (!since || day >= *since) && (!until || day <= *until); }
};

}  // namespace station
