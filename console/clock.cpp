#include "console/clock.h"

#include <cmath>
#include <cstdio>

namespace station {

std::string date_text(const ClockReading& reading) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", reading.month, reading.day, reading.year);
    return text;
}

std::string time_text(const ClockReading& reading) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", reading.hour, reading.minute,
                  static_cast<int>(std::floor(reading.second)));
    return text;
}

std::string iso_time_text(const ClockReading& reading) {
    const int offset = reading.utc_offset_minutes;
    const int away = offset < 0 ? -offset : offset;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", reading.year,
                  reading.month, reading.day, reading.hour, reading.minute,
                  static_cast<int>(std::floor(reading.second)), offset < 0 ? '-' : '+', away / 60,
                  away % 60);
    return text;
}

}  // namespace station
