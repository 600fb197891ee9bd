// The toolkit's shared state: the help line and the programming form, next to the
// platform they are shown on. One Ui lives in the station object.
#pragma once

#include <string>

#include "console/screen.h"
#include "ui/form_values.h"

namespace station {

class Platform;

struct Ui {
    explicit Ui(Platform& p);

    Platform& platform;
    Screen& screen;
    std::string help_text;  // what the help line on row 25 shows
    FormValues form_values;
    FormField form_field = FormField::old_code;  // the form's active field
};

}  // namespace station
