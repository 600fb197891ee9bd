// cardstation-report: the site manager's report (see report/report_program.h).
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "console/platform.h"
#include "report/report_program.h"

namespace {

station::Day today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The C library counts years from 1900 and months from 0, hence the two additions; the day is
    // the local one.
    return *station::day_of(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Colours only on a terminal that has them, and never for a user who asked for none.
bool colours_wanted() {
    const char* const term = std::getenv("TERM");
    // NO_COLOR counts as soon as it is set, even to an empty value, while an empty TERM counts as
    // no terminal type.
    return ::isatty(STDOUT_FILENO) && !std::getenv("NO_COLOR") && term && *term &&
           std::strcmp(term, "dumb") != 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before nl_langinfo() below: until the user's locale is taken over, the program
    // runs in the "C" locale and would not learn of a UTF-8 terminal.
    std::setlocale(LC_CTYPE, "");
    std::ios::sync_with_stdio(false);
    station::ReportContext context{
        .default_home = station::installation_directory_from_environment(),
        .today = today(),
        .style = {.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0,
                  .colours = colours_wanted()},
        .out = std::cout,
        .err = std::cerr,
    };
    const int status =
        station::run_report(std::vector<std::string>(argv + 1, argv + argc), context);
    // A full disk may show up just when the buffer is written out, so the stream is flushed before
    // its state is tested, and a failed write overrides the report's own status.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "cardstation-report: the report could not be written\n";
        return station::report_unreadable;
    }
    return status;
}
