// One installation directory read for a report: its ledger and its MEM.DAT, each read once from
// beginning to end, into the figures of each day and station and the audit.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "report/audit.h"
#include "report/figures.h"
#include "report/period.h"

namespace station {

// The stations of every installation read, each numbered once.
struct ReportedStation {
    std::string host, terminal;
    std::string name;  // "host terminal", or the host alone
};
class StationNames {
  public:
    int index_of(std::string_view host, std::string_view terminal);
    const ReportedStation& station(int index) const {
        return stations_[static_cast<std::size_t>(index)];
    }
    const std::string& name(int index) const { return station(index).name; }

  private:
    std::map<std::string, int, std::less<>> indices_;
    std::vector<ReportedStation> stations_;
    std::string key_;
    int last_ = -1;
};

// A ledger record in the period, as read (for --list).
struct ListedRecord {
    std::size_t line;
    const LedgerFields& fields;
    const LedgerRecord& record;
};

struct InstallationReport {
    std::filesystem::path directory;
    bool ledger_missing = false, log_missing = false;
    std::size_t records = 0;      // ledger records in the period
    std::size_t validations = 0;  // MEM.DAT lines in the period
    // By day and station.
    std::map<std::pair<Day, int>, Figures> figures;
    Audit audit;
};

// Reads `directory`; `listed` sees each record of the period as it is read. Throws
// ReportFileError for a directory or a file that cannot be read.
InstallationReport read_installation(const std::filesystem::path& directory, const Period& period,
                                     StationNames& stations,
                                     const std::function<void(const ListedRecord&)>& listed = {});

// Fails (ReportFileError) unless `directory` can be read as an installation: a directory
// holding the station's files, whose ledger and log can be opened.
void check_installation(const std::filesystem::path& directory);

}  // namespace station
