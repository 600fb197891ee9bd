// cardstation-report: the site manager's report of the card operations of one installation or
// of several, from their ledgers REGISTRE.CSV, with an audit against their MEM.DAT. The
// program's main only gathers the environment; everything it does is here, so that tests run
// it on scratch directories.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "report/output.h"
#include "report/period.h"

namespace station {

struct ReportContext {
    std::filesystem::path default_home;  // $CARDSTATION_HOME, else /var/lib/cardstation
    Day today;                           // for "today" and "yesterday"
    TextStyle style;
    std::ostream& out;
    std::ostream& err;
};

// Exit statuses.
inline constexpr int report_clean = 0;       // the report printed, the audit found nothing
inline constexpr int report_problems = 1;    // the report printed, the audit found problems
inline constexpr int report_bad_usage = 2;   // an unknown option or a bad value; nothing read
inline constexpr int report_unreadable = 3;  // a directory or a file could not be read

// Runs the program with its command-line arguments (without the program name).
int run_report(const std::vector<std::string>& arguments, ReportContext& context);

}  // namespace station
