// A reading of the wall clock, and the ways the station writes one: on its own, for a header that
// only passes readings on, without the whole platform.
#pragma once

#include <string>

namespace station {

struct ClockReading {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0;
    double second = 0;           // with fractions
    int utc_offset_minutes = 0;  // east of UTC: +60 for 10:00 when it is 09:00 UTC
};
std::string date_text(const ClockReading& reading);  // mm-dd-yyyy
std::string time_text(const ClockReading& reading);  // hh:mm:ss
// ISO 8601 to the second with the UTC offset: 2027-01-03T18:05:31+01:00.
std::string iso_time_text(const ClockReading& reading);

}  // namespace station
