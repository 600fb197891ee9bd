// cardstation: the operator's station on a terminal of at least 80 x 25, talking to the reader on
// COM1 (CARDSTATION_COM1) or COM2 (CARDSTATION_COM2), with its data in CARDSTATION_HOME.
#include <sys/prctl.h>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/station.h"
#include "base/command_line.h"
#include "base/errors.h"
#include "base/standard_descriptors.h"
#include "base/usage.h"
#include "console/terminal_platform.h"
#include "reader/tty_serial_line.h"

namespace {

constexpr const char* usage =
    "Usage: cardstation [PORT]\n"
    "The smart-card station. PORT 1 uses COM1, any other word or none COM2.\n"
    "\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "Environment:\n"
    "  CARDSTATION_HOME     installation directory with CARTES.DAT\n"
    "                       (default /var/lib/cardstation)\n"
    "  CARDSTATION_COM1     device of COM1 (default /dev/ttyS0)\n"
    "  CARDSTATION_COM2     device of COM2 (default /dev/ttyS1)\n"
    "  CARDSTATION_HANDSHAKE\n"
    "                       modem (default): the reader signals ready on DSR and\n"
    "                       CTS; none: a line without handshake lines\n"
    "  CARDSTATION_PALETTE  terminal: the terminal's own colours where it has 256\n"
    "  CARDSTATION_TRACE    a file for the times of keys and screen updates\n"
    "                       (never what was typed)\n"
    "  CARDSTATION_LOCK_DIR the serial ports' lock files (default /run/lock)\n"
    "  CARDSTATION_KIOSK    set by the kiosk unit to its name\n"
    "\n"
    "Prepare an installation directory with cardstation-setup.\n"
    "Exit status: 0 the station ended, 1 it could not start, 2 bad usage,\n"
    "128 + N ended by signal N. See cardstation(1).\n";

constexpr station::OptionName options[] = {{"--help"}, {"-h"}, {"--version"}};

}  // namespace

int main(int argc, char** argv) {
    station::open_closed_standard_descriptors();
    // The access code is in memory from the first screen on: no core dump may hold it, and no
    // other program of the operator's may read the station's memory.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    std::string command_line;
    bool first_word = true;
    try {
        // Its words keep the meaning the station gives its command line ("1" is COM1), but a
        // mistyped option (-x, -V) is no word: it must not start the station on COM2.
        station::ArgumentReader reader(std::vector<std::string>(argv + 1, argv + argc));
        while (const auto argument = reader.next(options)) {
            if (!argument->option) {
                if (!std::exchange(first_word, false)) command_line += ' ';
                command_line += argument->value;
            } else if (argument->option->name == "--version") {
                std::fputs(station::version_text("cardstation").c_str(), stdout);
                return 0;
            } else {
                std::fputs(usage, stdout);
                return 0;
            }
        }
    } catch (const station::UsageError& bad) {
        std::fputs(station::bad_usage_text("cardstation", bad.what(), usage).c_str(), stderr);
        return 2;
    }
    try {
        station::TerminalPlatform platform(command_line,
                                           station::installation_directory_from_environment());
        station::TtySerialLine line(platform);
        try {
            station::run_station(platform, line);
        } catch (const station::ProgramEnd& end) {
            line.close();
            return end.status;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "cardstation: %s\n", failure.what());
        return 1;
    }
}
