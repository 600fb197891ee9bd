// From the program's start to the first main screen: the access code, the installation
// directory, the site file check, the reader port, the form's defaults and the title box.
#pragma once

#include <string>

#include "app/station.h"

namespace station {

[[noreturn]] void start_program(Station& station);

// The access code prompt: what the operator typed, padded with blanks to four characters.
std::string ask_access_code(Station& station);
// 1 when the command line names the first serial port, else 2.
int choose_reader_port(const std::string& command_line);

}  // namespace station
