// cardreader-sim's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "sim/card_reader.h"

namespace station {

struct SimOptions {
    std::optional<std::string> device;   // serve this serial device instead of a new pty
    std::optional<std::string> link;     // symlink to the pty
    std::optional<std::string> deck;     // deck file, created with the default deck when missing
    std::optional<std::string> control;  // control FIFO, created when missing
    std::optional<std::size_t> card;     // chosen card, counted from 1
    std::vector<ReaderFault> faults;
    bool start_off = false;
    bool until_eof = false;  // end of standard input ends the simulator
    bool help = false;
    bool version = false;
    ReaderOptions reader;
};

extern const char* const sim_usage;

// `arguments` without the program name. Throws UsageError with a message for a bad command line.
SimOptions parse_sim_options(const std::vector<std::string>& arguments);

}  // namespace station
