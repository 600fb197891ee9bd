/*
 * Reads one installation directory into a report: the ledger's records become figures by day and
 * station, and both files feed one Auditor. Damaged lines are noted in the audit and skipped, so
 * one bad line does not stop the reading. The directory is checked first, then the ledger is read,
 * then the programming log, and the audit is finished last. The caller passes in the StationNames,
 * so several installations read with the same one share its station indices.
 */
#include "report/installation.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "files/ledger.h"
#include "files/programming_log.h"
#include "files/site_file.h"
#include "report/record_reader.h"

namespace station {

namespace {

std::string line_number(std::size_t line) {
    return "line " + std::to_string(line);
}

void read_ledger(const std::filesystem::path& directory, const Period& period,
                 StationNames& stations, InstallationReport& report, Auditor& auditor,
                 const std::function<void(const ListedRecord&)>& listed) {
    RecordReader reader(directory / ledger_file_name, Quoting::csv);
    report.ledger_missing = reader.missing();
    AuditCheck& damaged = auditor.audit.damaged_ledger_lines;
    LedgerFields fields;
    std::string scratch;
    RawRecord raw;
    // The figures of the last record's day and station, which the next record most often shares.
    std::pair<Day, int> last_key{-1, -1};
    Figures* last_figures = nullptr;
    while (reader.next(raw)) {
        // A line that does not split into its fields is noted and dropped here, before the header
        // test, which needs the fields.
        if (!split_ledger_fields(raw.text, fields, scratch)) {
            damaged.add(line_number(raw.line) + ": not 16 fields");
            continue;
        }
        if (is_ledger_header(fields)) continue;  // the first line, or a copy's joined after it
        // A first line that is not the header is noted as damage but still read on as a record, so
        // its data is not lost.
        if (raw.line == 1) damaged.add("line 1: not the ledger's header");
        const auto record = ledger_record_from(fields);
        if (!record) {
            damaged.add(line_number(raw.line) + ": a value the ledger never writes");
            continue;
        }
        const int station = stations.index_of(record->host, record->terminal);
        const bool in_period = period.holds(record->day);
        // The auditor also gets records outside the period, as they may close an operation started
        // within it; the figures and the listing below do not.
        auditor.take_record(*record, raw.line, stations.name(station), in_period);
        if (!in_period) continue;
        ++report.records;
        const std::pair<Day, int> key{record->day, station};
        // The map is searched again just when the day or station changes; the null test covers the
        // first record.
        if (key != last_key || !last_figures) {
            last_figures = &report.figures[key];
            last_key = key;
        }
        last_figures->count(*record);
        if (listed) listed(ListedRecord{raw.line, fields, *record});
    }
    // Asked after the loop, once the reader has been through the file. The count takes in each
    // overlong line, while the details get a single entry.
    if (reader.overlong_records() > 0)
        damaged.add(std::to_string(reader.overlong_records()) + " lines longer than any record",
                    reader.overlong_records());
    if (reader.torn_last_line()) damaged.add("the last line is torn (a write cut short)");
}

void read_programming_log(const std::filesystem::path& directory, const Period& period,
                          InstallationReport& report, Auditor& auditor) {
    RecordReader reader(directory / programming_log_name, Quoting::none);
    report.log_missing = reader.missing();
    AuditCheck& damaged = auditor.audit.damaged_log_lines;
    RawRecord raw;
    while (reader.next(raw)) {
        const auto logged = logged_validation_from(raw.text);
        if (!logged) {
            damaged.add(line_number(raw.line) + ": not a validation's line");
            continue;
        }
        // Lines outside the period never reach the auditor, so gaps and repeats in the counter are
        // judged between lines of the period alone.
        if (!period.holds(logged->day)) continue;
        ++report.validations;
        auditor.take_logged(*logged, raw.line);
    }
    if (reader.overlong_records() > 0)
        damaged.add(std::to_string(reader.overlong_records()) + " lines longer than any line",
                    reader.overlong_records());
    if (reader.torn_last_line()) damaged.add("the last line is torn (a write cut short)");
}

}  // namespace

int StationNames::index_of(std::string_view host, std::string_view terminal) {
    // Consecutive records mostly come from one station, so the last answer is tried before a key
    // is built and looked up.
    if (last_ >= 0 && stations_[static_cast<std::size_t>(last_)].host == host &&
        stations_[static_cast<std::size_t>(last_)].terminal == terminal)
        return last_;
    // The zero byte keeps host and terminal apart: without it, host "ab" with terminal "c" and
    // host "a" with terminal "bc" would share a key.
    key_.assign(host).push_back('\0');
    key_.append(terminal);
    const auto found = indices_.find(key_);
    if (found != indices_.end()) return last_ = found->second;
    // The index is the size before the new station is added, which is the position it is about to
    // take.
    last_ = static_cast<int>(stations_.size());
    std::string name(host);
    if (!terminal.empty()) name.append(" ").append(terminal);
    stations_.push_back({std::string(host), std::string(terminal), std::move(name)});
    indices_.emplace(key_, last_);
    return last_;
}

void check_installation(const std::filesystem::path& directory) {
    struct stat status {};
    // errno is read straight after the failed call, before another call can change it.
    if (::stat(directory.c_str(), &status) != 0)
        throw ReportFileError(directory.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(status.st_mode)) throw ReportFileError(directory.string() + ": not a directory");
    const RecordReader ledger(directory / ledger_file_name, Quoting::csv);
    const RecordReader log(directory / programming_log_name, Quoting::none);
    // One of the three files is enough to accept the directory. With an error code passed in,
    // exists() does not throw, and a failed test counts as no site file.
    std::error_code ignored;
    if (ledger.missing() && log.missing() &&
        !std::filesystem::exists(directory / site_file_name, ignored))
        throw ReportFileError(directory.string() +
                              ": not an installation directory (no REGISTRE.CSV, MEM.DAT or "
                              "CARTES.DAT)");
}

InstallationReport read_installation(const std::filesystem::path& directory, const Period& period,
                                     StationNames& stations,
                                     const std::function<void(const ListedRecord&)>& listed) {
    check_installation(directory);
    InstallationReport report;
    report.directory = directory;
    Auditor auditor;
    // The ledger goes first because the auditor needs its first clock reading to judge the log's
    // lines; swapped, no log line would be queued for matching.
    read_ledger(directory, period, stations, report, auditor, listed);
    read_programming_log(directory, period, report, auditor);
    report.audit = auditor.finish();
    return report;
}

}  // namespace station
