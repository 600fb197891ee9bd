/*
 * Turns the command line into a request, reads the installations it names and writes their figures
 * or records in the chosen form, ending in an exit status. run_report drives the rest: parse fills
 * a ReportRequest through the option table, the directories are stripped of repeats and checked,
 * then gather reads them in turn into one GatheredReport. Figures are written only once gather has
 * returned, while a listing receives its records during the reading. Usage errors and unreadable
 * files travel as exceptions and become messages and statuses in run_report.
 */
#include "report/report_program.h"

#include <algorithm>
#include <optional>

#include "base/command_line.h"
#include "base/usage.h"
#include "report/record_reader.h"

namespace station {

namespace {

// Printed for --help and handed to bad_usage_text after a bad command line. The exit statuses in
// its last lines repeat the report_ constants of the header, and its options those of
// report_option_table, so a change to either belongs here too.
constexpr std::string_view usage_text =
    "Usage: cardstation-report [--home DIR] [--since DATE] [--until DATE]\n"
    "                          [--list] [--csv | --json] [DIR...]\n"
    "\n"
    "Reports the card operations of a station's installation directory from its\n"
    "ledger REGISTRE.CSV: for the period, per day and per station, the cards\n"
    "programmed (master, client), erased, refused, failed; the recharges done and\n"
    "failed; the results unknown (the line failed after the reader had the\n"
    "command: check the card); the cards read. A chart shows the cards and\n"
    "recharges per day. An audit checks the ledger against the log MEM.DAT.\n"
    "Several directories (copies gathered from several sites) are reported side by\n"
    "side and in total.\n"
    "\n"
    "  --home DIR     an installation directory (default: $CARDSTATION_HOME,\n"
    "                 else /var/lib/cardstation); DIR... gives others\n"
    "  --since DATE   from that day on\n"
    "  --until DATE   up to that day, included\n"
    "  --list         the records of the period instead of the figures\n"
    "  --csv          the figures (or with --list the records) as CSV\n"
    "  --json         the figures and the audit (or with --list the records) as\n"
    "                 JSON\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "A DATE is 2027-01-03, 03/01/2027 (day first), today or yesterday; a record\n"
    "counts on the day of the station's clock when it was written.\n"
    "\n"
    "The audit: card numbers given to two cards, numbers logged twice or skipped\n"
    "in MEM.DAT (001 follows 999), validations in one file and not the other,\n"
    "operations started and never ended (a station killed or cut off), torn or\n"
    "malformed lines.\n"
    "\n"
    "Exit status: 0 the report printed and the audit found nothing, 1 the audit\n"
    "found problems, 2 bad usage, 3 a directory or a file could not be read.\n";

struct ReportRequest {
    std::vector<std::filesystem::path> directories;
    Period period;
    // Kept as typed while the options are read: parse turns them into days afterwards and needs
    // the typed words for its error messages.
    std::string since_text, until_text;
    bool list = false;
    // Empty until --csv or --json is given, which lets choose_form tell a second, different choice
    // from a first one; run_report takes empty as text.
    std::optional<OutputForm> form;
    bool help = false, version = false;
};

using ReportOption = Option<ReportRequest>;
using Value = const std::string&;
constexpr bool with_value = true, alone = false;

void choose_form(ReportRequest& request, OutputForm form) {
    if (request.form && *request.form != form)
        throw UsageError("--csv and --json exclude each other");
    request.form = form;
}

// Each row's function stores its option in the request. Repeating --home adds another directory,
// whereas a repeated --since or --until replaces the earlier value.
constexpr ReportOption report_option_table[] = {
    {"--home", with_value,
     [](ReportRequest& r, Value v) {
         if (v.empty()) throw UsageError("--home needs a directory");
         r.directories.emplace_back(v);
     }},
    {"--since", with_value, [](ReportRequest& r, Value v) { r.since_text = v; }},
    {"--until", with_value, [](ReportRequest& r, Value v) { r.until_text = v; }},
    {"--list", alone, [](ReportRequest& r, Value) { r.list = true; }},
    {"--csv", alone, [](ReportRequest& r, Value) { choose_form(r, OutputForm::csv); }},
    {"--json", alone, [](ReportRequest& r, Value) { choose_form(r, OutputForm::json); }},
    {"--help", alone, [](ReportRequest& r, Value) { r.help = true; }},
    {"-h", alone, [](ReportRequest& r, Value) { r.help = true; }},
    {"--version", alone, [](ReportRequest& r, Value) { r.version = true; }},
};

std::optional<Day> typed_day(const std::string& option, const std::string& typed, Day today) {
    // An option left out and one given an empty value both arrive here as an empty string and
    // leave that side of the period open.
    if (typed.empty()) return std::nullopt;
    const auto day = day_from_typed(typed, today);
    if (!day)
        throw UsageError(option + " " + typed +
                         ": not a date; write 2027-01-03, 03/01/2027 (day first), today or "
                         "yesterday");
    return day;
}

ReportRequest parse(const std::vector<std::string>& arguments, Day today) {
    ReportRequest request;
    ArgumentReader reader(arguments);
    while (const auto argument = reader.next(report_option_table)) {
        if (argument->option)
            argument->option->take(request, argument->value);
        else
            request.directories.emplace_back(argument->value);
    }
    request.period.since = typed_day("--since", request.since_text, today);
    request.period.until = typed_day("--until", request.until_text, today);
    if (request.period.since && request.period.until &&
        *request.period.since > *request.period.until)
        throw UsageError("--since " + request.since_text + " comes after --until " +
                         request.until_text);
    return request;
}

// Reads every directory, the records going to `listing` as they come when there is one.
GatheredReport gather(const ReportRequest& request, RecordListing* listing) {
    GatheredReport report;
    report.period = request.period;
    for (const std::filesystem::path& directory : request.directories) {
        if (listing) listing->begin_installation(directory);
        std::function<void(const ListedRecord&)> listed;
        if (listing) listed = [listing](const ListedRecord& record) { listing->record(record); };
        // The same station table goes to each call, so a station number in the figures means the
        // same station across installations and can be added up by number.
        report.installations.push_back(
            read_installation(directory, request.period, report.stations, listed));
    }
    if (listing) listing->end();
    return report;
}

}  // namespace

int run_report(const std::vector<std::string>& arguments, ReportContext& context) {
    ReportRequest request;
    try {
        request = parse(arguments, context.today);
    } catch (const UsageError& bad) {
        context.err << bad_usage_text("cardstation-report", bad.what(), usage_text);
        return report_bad_usage;
    }
    if (request.help) {
        context.out << usage_text;
        return report_clean;
    }
    if (request.version) {
        context.out << version_text("cardstation-report");
        return report_clean;
    }
    // The default home stands in only when no directory was given; naming one replaces it rather
    // than adding to it.
    if (request.directories.empty()) request.directories.push_back(context.default_home);
    // A directory named twice (north and north/) would be counted twice in the total.
    std::vector<std::filesystem::path> seen;
    // The first spelling stays and later ones go, so the report keeps the order of the command
    // line. The list of seen paths is captured by reference because the algorithm may copy the
    // predicate, and copies must share one list.
    std::erase_if(request.directories, [&seen](const std::filesystem::path& directory) {
        std::error_code ignored;
        const auto same = std::filesystem::weakly_canonical(directory, ignored);
        if (std::find(seen.begin(), seen.end(), same) != seen.end()) return true;
        seen.push_back(same);
        return false;
    });

    // Every directory is looked at before anything is printed: a report without one of them
    // would pass for the whole.
    bool readable = true;
    for (const std::filesystem::path& directory : request.directories) {
        try {
            check_installation(directory);
        } catch (const ReportFileError& failure) {
            context.err << "cardstation-report: " << failure.what() << "\n";
            // No return here: the loop goes on so that one run names each directory that fails the
            // check.
            readable = false;
        }
    }
    if (!readable) return report_unreadable;

    const OutputForm form = request.form.value_or(OutputForm::text);
    GatheredReport report;
    try {
        if (request.list) {
            const auto listing = record_listing(form, context.out);
            // Records go out while the files are being read, so an error in the second directory
            // comes after those of the first are already written.
            report = gather(request, listing.get());
        } else {
            report = gather(request, nullptr);
            if (form == OutputForm::csv)
                write_csv_figures(context.out, report);
            else if (form == OutputForm::json)
                write_json_figures(context.out, report);
            else
                write_text_report(context.out, report, context.style);
        }
    } catch (const ReportFileError& failure) {
        // Flushes what a listing has already written, so that those records come before the
        // message when both streams go to one terminal.
        context.out.flush();
        context.err << "cardstation-report: " << failure.what() << "\n";
        return report_unreadable;
    }
    context.out.flush();
    // The audit decides the status whatever form was written, a listing included; one installation
    // with problems is enough for status 1.
    for (const InstallationReport& installation : report.installations)
        if (installation.audit.found_problems()) return report_problems;
    return report_clean;
}

}  // namespace station
