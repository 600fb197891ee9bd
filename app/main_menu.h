// The main screen between operations, the title box of the start-up, and the menu loop.
#pragma once

#include <string>
#include <string_view>

#include "app/station.h"

namespace station {

void show_title_box(Station& station);
// A line of the site's address as the title box shows it: centred between the box's sides, the
// odd blank on the right. `text` is CP850 and fits the box.
std::string title_box_address_line(std::string_view text);
// Paints rows 1-25: menu bar, frame, status line, help line.
void draw_main_screen(Station& station);
// Reads menu keys and runs the operations; never returns.
[[noreturn]] void main_menu(Station& station);

}  // namespace station
