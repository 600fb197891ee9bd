// cardstation-setup: prepares a station's installation directory (see tools/station_setup.h).
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "base/standard_descriptors.h"
#include "console/platform.h"
#include "console/secret_input.h"
#include "tools/station_setup.h"

namespace {

std::optional<std::string> code_from_standard_input(std::string_view) {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> code_from_terminal(std::string_view prompt) {
    return station::read_secret_line(STDIN_FILENO, STDERR_FILENO, prompt);
}

}  // namespace

int main(int argc, char** argv) {
    // Its messages must not go into the site file it writes.
    station::open_closed_standard_descriptors();
    // The access code typed next must never reach a core dump.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // A file-size limit reached while writing is a failed write (EFBIG), reported and cleaned up
    // as a full disk is, not a kill that leaves the new file's temporary copy behind.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool terminal = ::isatty(STDIN_FILENO);

    station::SetupContext context{
        .default_home = station::installation_directory_from_environment(),
        // The one installed with the programs, and no other: a build's own tree, or a path
        // relative to wherever the program runs from, may hold a file anyone planted.
        .information_files = {std::filesystem::path(CARDSTATION_DATA_DIR) / "INF_CART.ASC"},
        .read_code = terminal ? code_from_terminal : code_from_standard_input,
        .code_from_terminal = terminal,
        .out = std::cout,
        .err = std::cerr,
    };
    return station::run_station_setup(std::vector<std::string>(argv + 1, argv + argc), context);
}
