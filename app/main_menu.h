// The main screen between operations, the title box of the start-up, and the menu loop.
#pragma once

#include "app/station.h"

namespace station {

void show_title_box(Station& station);
// Paints rows 1-25: menu bar, frame, status line, help line.
void draw_main_screen(Station& station);
// Reads menu keys and runs the operations; never returns.
[[noreturn]] void main_menu(Station& station);

}  // namespace station
