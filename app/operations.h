// What the menu letters run: each operation of the station, called with the station's state.
#pragma once

#include "app/station.h"

namespace station {

void run_reader_identification(Station& station);
void run_read_card(Station& station);
void run_recharge_card(Station& station);
void run_program_card(Station& station);
void run_erase_card(Station& station);
void run_information_viewer(Station& station);

}  // namespace station
