// cardstation-setup: prepares a station's installation directory. It writes the site file
// CARTES.DAT (the next card number, the unit duration and the access code, which only this tool
// ever sets) and installs the information file INF_CART.ASC. The program's main only gathers
// the environment; everything it does is here, so that tests run it on a scratch directory.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace station {

struct SetupContext {
    // $CARDSTATION_HOME, else /var/lib/cardstation.
    std::filesystem::path default_home;
    // Where an information file to install may be, best first.
    std::vector<std::filesystem::path> information_files;
    // Reads one line of the access code (shown `prompt` on a terminal); nothing at the end of
    // the input. The code is asked twice when it comes from a terminal.
    std::function<std::optional<std::string>(std::string_view prompt)> read_code;
    bool code_from_terminal = false;
    std::ostream& out;
    std::ostream& err;
};

// Exit statuses.
inline constexpr int setup_done = 0;
inline constexpr int setup_failed = 1;     // a file could not be read or written
inline constexpr int setup_bad_usage = 2;  // an unknown option or a bad value; nothing changed

// Runs the tool with its command-line arguments (without the program name).
int run_station_setup(const std::vector<std::string>& arguments, SetupContext& context);

// The access code as the station compares it: 0-4 characters of 0-9 and A-F, lower case
// upper-cased, padded with blanks to 4 as the station pads what the operator types.
std::optional<std::string> access_code_from(std::string_view typed);
// "7" gives "007": a card number 1-999 or a unit duration 0-255, as the site file holds them.
std::optional<std::string> card_number_from(std::string_view option);
std::optional<std::string> unit_duration_from(std::string_view option);

}  // namespace station
