// The station's side of the reader line: the line itself, the port it is on and what the reader
// said it is, next to the toolkit the prompts draw with.
#pragma once

#include <string>

#include "reader/serial_line.h"
#include "ui/ui.h"

namespace station {

struct ReaderLink {
    ReaderLink(Ui& u, SerialLine& l) : ui(u), line(l) {}

    Ui& ui;
    SerialLine& line;
    int port = 0;         // 1 for COM1, 2 for COM2; chosen at start-up
    std::string device;   // the port's device, as configured; empty when there is none
    std::string version;  // what the status line shows; empty until identified
};

}  // namespace station
