#include "console/platform.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/errors.h"
#include "base/files.h"
#include "base/journal.h"

namespace station {

std::filesystem::path installation_directory_from_environment() {
    const char* const home = std::getenv("CARDSTATION_HOME");
    const std::filesystem::path directory = home && *home ? home : "/var/lib/cardstation";
    std::error_code no_current_directory;
    const std::filesystem::path absolute =
        std::filesystem::absolute(directory, no_current_directory);
    return no_current_directory ? directory : absolute;
}

void Platform::sleep(double seconds) {
    const double until = monotonic_seconds() + seconds;
    for (double left = seconds; left > 0; left = until - monotonic_seconds()) wait(left, false);
}

StationIdentity Platform::station_identity() {
    StationIdentity identity;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) identity.host = host;
    char terminal[256] = {};
    if (::ttyname_r(STDIN_FILENO, terminal, sizeof terminal) == 0) identity.terminal = terminal;
    // Two runs of one process (a restart) never start in the same nanosecond.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char run[64];
    std::snprintf(run, sizeof run, "%d-%lld%09ld", static_cast<int>(::getpid()),
                  static_cast<long long>(now.tv_sec), now.tv_nsec);
    identity.run = identity.host + "-" + run;
    return identity;
}

void Platform::play_tone(int frequency, int ticks) {
    const double now = monotonic_seconds();
    if (now < tone_ends_at()) sleep(tone_ends_at() - now);
    sound_tone(frequency, ticks * seconds_per_tick);
}

void Platform::enter_installation_directory() {
    if (const int failure = change_directory(installation_directory()))
        raise_error(file_error_code(failure), installation_directory().string(), failure,
                    "the installation directory (CARDSTATION_HOME) cannot be made current");
}

void Platform::leave_installation_directory() {
    change_directory("/");
}

void Platform::log_error(std::string_view line) {
    send_to_journal({JournalLevel::error, std::string(line), {}});
}

void Platform::end_program() {
    throw ProgramEnd{};
}

}  // namespace station
