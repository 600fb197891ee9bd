// The figures and the records for other tools: CSV (a row for each installation, day and station)
// and JSON (the same rows, each installation's totals and its audit).
#include <ostream>

#include "report/output.h"
#include "report/text_forms.h"

namespace station {

namespace {

// Writes the pairs without braces, so that a day's row can hold its date and station in the same
// object; the caller opens and closes it. The names and the counts share one index and must stay
// in the same order.
void write_json_figures_of(std::ostream& out, const Figures& figures) {
    for (std::size_t i = 0; i < figure_names.size(); ++i)
        out << (i ? ", \"" : "\"") << figure_names[i] << "\": " << figures.counts[i];
}

// An open side of the period becomes a bare null, which a tool can tell from a quoted date.
void write_json_day_or_null(std::ostream& out, const std::optional<Day>& day) {
    if (day)
        write_json_string(out, day_text(*day));
    else
        out << "null";
}

// Each check becomes an object under its key. The count is written from the check's own field, not
// worked out from the length of its details.
void write_json_audit(std::ostream& out, const Audit& audit) {
    out << "{";
    bool first = true;
    for (const auto& [key, title, check] : audit.checks()) {
        out << (first ? "\n" : ",\n") << "        \"" << key << "\": {\"count\": " << check->count
            << ", \"details\": [";
        for (std::size_t i = 0; i < check->details.size(); ++i) {
            out << (i ? ", " : "");
            write_json_string(out, check->details[i]);
        }
        out << "]}";
        first = false;
    }
    out << "\n      }";
}

// Writes the ledger's own fields again as CSV, with the directory and line number in front.
// begin_installation must come before the records of a directory, since it sets the name that
// record puts on each row.
class CsvListing : public RecordListing {
  public:
    explicit CsvListing(std::ostream& out) : out_(out) {
        // Written on construction, so a listing without records still has its header. The names
        // come from column_names, the order in which record writes the fields.
        out_ << "directory,line";
        for (const std::string_view name : column_names) out_ << "," << name;
        out_ << "\r\n";
    }
    void begin_installation(const std::filesystem::path& directory) override {
        directory_ = directory.string();
    }
    void record(const ListedRecord& record) override {
        // The row is put together in a member string, whose memory serves again for the next
        // record, and goes out in one write.
        line_.clear();
        append_csv_field(line_, directory_);
        line_.append(",").append(std::to_string(record.line));
        for (const std::string_view field : record.fields) {
            line_ += ',';
            append_csv_field(line_, field);
        }
        line_.append("\r\n");
        out_ << line_;
    }

  private:
    // Held by reference: the stream must outlive the listing.
    std::ostream& out_;
    std::string directory_;
    std::string line_;
};

// Writes one JSON object whose array spans all the installations. The constructor opens it, record
// adds to it and end closes it, so the output is complete JSON only once end has been called.
class JsonListing : public RecordListing {
  public:
    explicit JsonListing(std::ostream& out) : out_(out) { out_ << "{\"records\": ["; }
    void begin_installation(const std::filesystem::path& directory) override {
        directory_ = directory.string();
    }
    void record(const ListedRecord& record) override {
        // The comma goes before each record but the first, because a record cannot know whether
        // another follows. first_ is not reset for a new directory, as the array goes on.
        line_.assign(first_ ? "\n  {\"directory\": " : ",\n  {\"directory\": ");
        append_json_string(line_, directory_);
        line_.append(", \"line\": ").append(std::to_string(record.line));
        for (std::size_t i = 0; i < ledger_columns; ++i) {
            // Ledger values stay strings, so a card number "007" keeps its zeros and an empty
            // field is "". Only the line is a number.
            line_.append(", \"").append(column_names[i]).append("\": ");
            append_json_string(line_, record.fields[i]);
        }
        line_ += '}';
        out_ << line_;
        first_ = false;
    }
    // With no records this gives {"records": []} on one line.
    void end() override { out_ << (first_ ? "]}\n" : "\n]}\n"); }

  private:
    std::ostream& out_;
    std::string directory_;
    std::string line_;
    bool first_ = true;
};

// One line a record, as the manager reads it.
class TextListing : public RecordListing {
  public:
    explicit TextListing(std::ostream& out) : out_(out) {}
    void begin_installation(const std::filesystem::path& directory) override {
        // The heading is written even if no record follows; a blank line parts it from the
        // installation before.
        out_ << (first_ ? "" : "\n") << "Records of ";
        write_printable(out_, directory.string());
        out_ << "\n";
        first_ = false;
    }
    void record(const ListedRecord& listed) override {
        const LedgerFields& f = listed.fields;
        const auto field = [&f](Column column) { return f[static_cast<std::size_t>(column)]; };
        std::string line = moment_text({listed.record.day, listed.record.second});
        line.append("  ").append(field(Column::host));
        if (!field(Column::terminal).empty()) line.append(" ").append(field(Column::terminal));
        line.append("  ").append(field(Column::operation)).append(" ");
        line.append(field(Column::outcome));
        // An empty field leaves out its label too: a client card numbered 123 with nothing else
        // gives " client number 123".
        const auto add = [&line](std::string_view label, std::string_view value) {
            if (!value.empty()) line.append(" ").append(label).append(value);
        };
        add("", field(Column::card_type));
        add("number ", field(Column::card_number));
        add("duration ", field(Column::unit_duration));
        add("date ", field(Column::card_date));
        add("units ", field(Column::units_left));
        add("errors ", field(Column::error_count));
        add("log ", field(Column::log_number));
        // The line feed is added after append_printable, so that call sees only the record's text
        // and not the end of the line.
        shown_.clear();
        append_printable(shown_, line);
        shown_ += '\n';
        out_ << shown_;
    }

  private:
    std::ostream& out_;
    std::string shown_;
    bool first_ = true;
};

}  // namespace

// Writes rows only, without totals. An installation with no figures therefore leaves no trace
// here, while write_json_figures still lists it with its missing files and its audit.
void write_csv_figures(std::ostream& out, const GatheredReport& report) {
    out << "directory,date,host,terminal";
    for (const std::string_view name : figure_names) out << "," << name;
    out << "\r\n";
    for (const InstallationReport& installation : report.installations) {
        // The map's key puts the rows in order of day, then of station number. The number is
        // looked up in report.stations, which all the installations share.
        for (const auto& [key, figures] : installation.figures) {
            const ReportedStation& station = report.stations.station(key.second);
            write_csv_field(out, installation.directory.string());
            // A date holds only digits and hyphens, so it needs no CSV quoting.
            out << "," << day_text(key.first) << ",";
            write_csv_field(out, station.host);
            out << ",";
            write_csv_field(out, station.terminal);
            for (const long count : figures.counts) out << "," << count;
            out << "\r\n";
        }
    }
}

void write_json_figures(std::ostream& out, const GatheredReport& report) {
    out << "{\n  \"since\": ";
    write_json_day_or_null(out, report.period.since);
    out << ",\n  \"until\": ";
    write_json_day_or_null(out, report.period.until);
    out << ",\n  \"installations\": [";
    // Totals build up in two stages: each day's row goes into site, and each finished site into
    // total. The problems flag stays true once one audit has set it.
    Figures total;
    bool problems = false;
    for (std::size_t n = 0; n < report.installations.size(); ++n) {
        const InstallationReport& installation = report.installations[n];
        out << (n ? ",\n" : "\n") << "    {\n      \"directory\": ";
        write_json_string(out, installation.directory.string());
        out << ",\n      \"ledger_missing\": " << (installation.ledger_missing ? "true" : "false")
            << ", \"log_missing\": " << (installation.log_missing ? "true" : "false")
            << ",\n      \"ledger_records\": " << installation.records
            << ", \"log_lines\": " << installation.validations << ",\n      \"days\": [";
        // Declared inside the loop, so that each installation starts its sum afresh.
        Figures site;
        bool first = true;
        for (const auto& [key, figures] : installation.figures) {
            const ReportedStation& station = report.stations.station(key.second);
            out << (first ? "\n" : ",\n") << "        {\"date\": \"" << day_text(key.first)
                << "\", \"host\": ";
            write_json_string(out, station.host);
            out << ", \"terminal\": ";
            write_json_string(out, station.terminal);
            out << ", ";
            write_json_figures_of(out, figures);
            out << "}";
            site += figures;
            first = false;
        }
        // With no rows the bracket closes at once, as "days": [].
        out << (first ? "]" : "\n      ]") << ",\n      \"total\": {";
        write_json_figures_of(out, site);
        out << "},\n      \"audit\": ";
        write_json_audit(out, installation.audit);
        out << "\n    }";
        total += site;
        problems = problems || installation.audit.found_problems();
    }
    out << (report.installations.empty() ? "]" : "\n  ]") << ",\n  \"total\": {";
    write_json_figures_of(out, total);
    out << "},\n  \"problems_found\": " << (problems ? "true" : "false") << "\n}\n";
}

std::unique_ptr<RecordListing> record_listing(OutputForm form, std::ostream& out) {
    // Text leaves the switch for the return below it, so a listing is returned on every path.
    switch (form) {
        case OutputForm::csv:
            return std::make_unique<CsvListing>(out);
        case OutputForm::json:
            return std::make_unique<JsonListing>(out);
        case OutputForm::text:
            break;
    }
    return std::make_unique<TextListing>(out);
}

}  // namespace station
