// The simulator's operator commands, one a line, typed on its terminal or written into its
// control FIFO by a script. Each returns the text to show; nothing here touches a descriptor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/card_reader.h"

namespace station {

struct CommandResult {
    std::string reply;  // lines ended by '\n'; empty when there is nothing to say
    bool quit = false;
};

extern const char* const reader_command_help;

// Cards are numbered from 1 here, as `list` shows them.
CommandResult run_reader_command(CardReader& reader, std::string_view line, double now);

// The words of a command line: what stands between blanks, tabs and other white space.
std::vector<std::string> command_words(std::string_view line);

// The deck as `list` shows it: number, marks for the chosen card (*) and the card in the slot
// ([in]), the card's fields and its note.
std::string list_cards(const CardReader& reader);

}  // namespace station
