// Where the station runs, on its own for the records that name it without the whole platform.
#pragma once

#include <string>

namespace station {

// Where the station runs, as the records of its card operations name it.
struct StationIdentity {
    std::string host;      // the PC's host name
    std::string terminal;  // the station's terminal device; empty when it has none
    std::string run;       // unique to this run of the station: host, process and start time
};

}  // namespace station
