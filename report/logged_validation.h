// A line of MEM.DAT, the programming log, as the report reads it back: the station's date and
// time of a validation and the number it logged (the advanced one).
#pragma once

#include <optional>
#include <string_view>

#include "report/period.h"

namespace station {

struct LoggedValidation {
    Day day = 0;
    int second = 0;  // of that day
    int number = 0;  // as logged: one more than the card's, or 001 after 999
};

// "01-03-2027    18:05:31       N°:124    Unité:030s" in code page 850 (a copy turned into
// UTF-8 reads the same); nothing for a line of any other form.
std::optional<LoggedValidation> logged_validation_from(std::string_view line);

}  // namespace station
