#include "files/programming_log.h"

#include "console/cp850.h"
#include "console/files.h"
#include "files/site_file.h"

namespace station {

namespace {

// The text followed by blanks up to `width` characters.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

// The log's line for a validation now. Date and time come from one reading of the clock, so that a
// validation at midnight is not logged with the day before and the time after.
std::string log_line(Platform& platform, std::string_view number_text,
                     std::string_view duration_text) {
    const ClockReading now = platform.wall_clock();
    const ProgrammingLogLine entry{date_text(now), time_text(now), std::string(number_text),
                                   std::string(duration_text)};
    return entry.text();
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

void record_validation(Platform& platform, std::string_view number_text,
                       std::string_view duration_text) {
    const std::filesystem::path site_path = platform.file_path(site_file_name);
    // Under the lock from the read to the rename, so that a second station cannot record between
    // them and have its number lost.
    DirectoryLock lock(directory_of(site_path));
    FileReplacement site(site_path,
                         rewritten_site_file_text(site_path, number_text, duration_text));
    append_line(platform.file_path(programming_log_name),
                log_line(platform, number_text, duration_text));
    site.put_in_place();
}

}  // namespace station
