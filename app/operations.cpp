#include "app/operations.h"

#include "card/erase_card.h"
#include "card/program_card.h"
#include "files/information_viewer.h"
#include "reader/identify.h"

namespace station {

// Each operation takes the part of the station it works on.
void run_reader_identification(Station& station) { identify_reader(station.reader); }
void run_read_card(Station&) {}
void run_recharge_card(Station&) {}
void run_program_card(Station& station) { program_card(station.reader); }
void run_erase_card(Station& station) { erase_card(station.reader); }
void run_information_viewer(Station& station) { show_information_file(station.ui); }

}  // namespace station
