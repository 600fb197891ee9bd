// MEM.DAT, the programming log: one fixed-column CR LF line for every validated programming form,
// appended and never read by the station.
#pragma once

#include <string>
#include <string_view>

#include "console/platform.h"

namespace station {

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

// Records a validated programming form: `number_text` and `duration_text` become lines 1 and 2 of
// the site file, and the log gets their line. The two stay in step under one lock: the new site
// file is written beside the old one first, the log line appended, and only then the site file
// replaced. So a log that cannot be written (full disk, file too large, refused) leaves the site
// file as it was and raises its error, and a number is never used up without its line.
void record_validation(Platform& platform, std::string_view number_text,
                       std::string_view duration_text);

}  // namespace station
