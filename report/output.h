// The report's outputs: the text for the manager (tables, a chart and the audit), CSV and JSON
// of the figures for other tools, and the records themselves in each of the three forms.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "report/installation.h"

namespace station {

struct GatheredReport {
    Period period;
    std::vector<InstallationReport> installations;
    StationNames stations;
};

// How the text may be drawn on the terminal it goes to.
struct TextStyle {
    bool utf8 = false;     // the locale's character set: block characters for the chart's bars
    bool colours = false;  // a terminal: the bars in colour
};

void write_text_report(std::ostream& out, const GatheredReport& report, const TextStyle& style);
void write_csv_figures(std::ostream& out, const GatheredReport& report);
void write_json_figures(std::ostream& out, const GatheredReport& report);

enum class OutputForm { text, csv, json };

// The records of the period, written as they are read.
class RecordListing {
  public:
    virtual ~RecordListing() = default;
    virtual void begin_installation(const std::filesystem::path& directory) = 0;
    virtual void record(const ListedRecord& record) = 0;
    virtual void end() {}
};
std::unique_ptr<RecordListing> record_listing(OutputForm form, std::ostream& out);

}  // namespace station
