// MEM.DAT, the programming log: one fixed-column CR LF line for every validated programming form,
// appended and never read by the station.
#pragma once

#include <string>
#include <string_view>

#include "console/clock.h"

namespace station {

class Platform;

inline constexpr std::string_view programming_log_name = "MEM.DAT";

struct ProgrammingLogLine {
    std::string date;  // mm-dd-yyyy
    std::string time;  // hh:mm:ss
    std::string card_number;
    std::string unit_duration;

    // The line without its line end: the date in columns 1-10, the time from column 15, then
    // from column 29 " N°:" number "    Unité:" duration "s".
    std::string text() const;
};

// The line of a validation made at `now`, with `number_text` and `duration_text`, without its
// line end. Only record_validation (files/site_file.h) appends it, keeping the log in step with
// the site file.
std::string programming_log_line(const ClockReading& now, std::string_view number_text,
                                 std::string_view duration_text);

}  // namespace station
