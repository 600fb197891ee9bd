// The one station state: every variable the station's routines share, next to the platform and the
// reader line. The error trap's restart throws the object away and makes a new one, so nothing
// survives a restart by accident.
#pragma once

#include "card/operation_record.h"
#include "console/platform.h"
#include "files/site_file.h"
#include "reader/reader_link.h"
#include "reader/serial_line.h"
#include "ui/ui.h"

namespace station {

struct Station {
    Station(Platform& p, SerialLine& line)
        : platform(p), ui(p), reader(ui, line), ledger(p, reader, p.station_identity()) {}
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    Platform& platform;
    Ui ui;
    ReaderLink reader;
    Ledger ledger;              // names the station by its identity, gathered once a start
    SiteFileState site_file;    // what this station knows of the site file
    bool notice_shown = false;  // the start-up notice has been shown since the last start
};

// Runs the station from the access code prompt, starting it again after every error that asks
// for a restart, until the program ends (ProgramEnd).
[[noreturn]] void run_station(Platform& platform, SerialLine& line);

}  // namespace station
