// The report as the manager reads it: for the period, the figures of each day and of each
// station in a table of 80 columns, a chart of the cards and recharges, then the audit.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "report/output.h"
#include "report/text_forms.h"

namespace station {

namespace {

// Room for a date such as 2027-01-03 and one blank. It is also the least width of a table's label
// column and the fixed one of the chart.
constexpr std::size_t label_width = 11;
// The figure columns add up to 68, so with a label column of 11 a row is exactly 79 wide, one
// short of 80.
constexpr std::size_t line_width = 79;

// A column of the text tables: its title, its width and what it adds up.
struct TextColumn {
    std::string_view title;
    std::size_t width;
    std::vector<Figures::Kind> kinds;
};
// The unknown results of cards and of recharges in one column: either may have been done.
const std::vector<TextColumn> columns = {
    {"master", 7, {Figures::programmed_master}},
    {"client", 7, {Figures::programmed_client}},
    {"erased", 7, {Figures::erased}},
    {"refused", 8, {Figures::refused}},
    {"failed", 7, {Figures::failed}},
    {"recharged", 10, {Figures::recharged}},
    {"failed", 7, {Figures::recharge_failed}},
    {"unknown", 8, {Figures::unknown, Figures::recharge_unknown}},
    {"reads", 7, {Figures::reads}},
};

std::string right(std::string_view text, std::size_t width) {
    // Pads on the left, 42 on a width of 7 getting five blanks. Text longer than the width is not
    // cut: the row grows instead of showing a wrong number. The comparison is needed because the
    // subtraction is unsigned and would wrap.
    std::string out(width > text.size() ? width - text.size() : 0, ' ');
    return out.append(text);
}

// The two header lines: what the columns group, and their titles.
void write_table_header(std::ostream& out, std::string_view label, std::size_t width) {
    // "cards" over the first five columns, "recharges" over the next two.
    std::size_t cards = 0, recharges = 0;
    // These bounds are positions in `columns`: inserting, removing or moving a column means
    // changing them, or the group titles sit over the wrong figures.
    for (std::size_t i = 0; i < 5; ++i) cards += columns[i].width;
    for (std::size_t i = 5; i < 7; ++i) recharges += columns[i].width;
    const auto group = [](std::string_view title, std::size_t span) {
        std::string text = " ";
        // Leaves out the leading blank, the title and its two blanks. For "cards" the span is 36,
        // giving 28 dashes, 14 on each side; for "recharges" 17 gives 5, split 2 and 3. A title
        // must be at least three characters shorter than its span, or the unsigned subtraction
        // wraps.
        const std::size_t dashes = span - 1 - title.size() - 2;
        text.append(dashes / 2, '-').append(" ").append(title).append(" ");
        return text.append(dashes - dashes / 2, '-');
    };
    out << std::string(width, ' ') << group("cards", cards) << group("recharges", recharges)
        << "\n";
    out << label << std::string(width - label.size(), ' ');
    for (const TextColumn& column : columns) out << right(column.title, column.width);
    out << "\n";
}

void write_table_row(std::ostream& out, std::string_view label, const Figures& figures,
                     std::size_t width) {
    std::size_t figures_width = 0;
    for (const TextColumn& column : columns) figures_width += column.width;
    write_printable(out, label);
    // A label too long for its column has the line to itself, the figures under it.
    if (label.size() >= width && label.size() + figures_width > line_width)
        out << "\n" << std::string(width, ' ');
    else
        out << std::string(width > label.size() ? width - label.size() : 0, ' ');
    for (const TextColumn& column : columns) {
        long value = 0;
        // The unknown column adds two kinds, so 2 unknown results of cards and 1 of recharges show
        // as 3.
        for (const Figures::Kind kind : column.kinds) value += figures[kind];
        out << right(std::to_string(value), column.width);
    }
    out << "\n";
}

using Rows = std::vector<std::pair<std::string, Figures>>;

void write_table(std::ostream& out, std::string_view title, std::string_view label,
                 const Rows& rows) {
    std::size_t width = label_width;
    for (const auto& [name, figures] : rows) width = std::max(width, name.size() + 1);
    if (width + 66 > line_width) width = label_width;
    out << title << "\n";
    write_table_header(out, label, width);
    Figures total;
    for (const auto& [name, figures] : rows) {
        write_table_row(out, name, figures, width);
        total += figures;
    }
    // A single row would be its own total, and a table without rows gets none either.
    if (rows.size() > 1) write_table_row(out, "total", total, width);
    out << "\n";
}

std::string period_text(const Period& period) {
    // Both ends on one day give that date alone; an end left open turns the text into "since" or
    // "until" the other.
    if (period.since && period.until)
        return *period.since == *period.until
                   ? day_text(*period.since)
                   : day_text(*period.since) + " to " + day_text(*period.until);
    if (period.since) return "since " + day_text(*period.since);
    if (period.until) return "until " + day_text(*period.until);
    return "all dates";
}

// ---- the chart

// A bar of `value` out of `largest` on `width` cells: whole blocks and the eighth of one in
// UTF-8, '#' or '=' in ASCII.
std::string bar(long value, long largest, std::size_t width, bool utf8, char ascii) {
    // Zero gives no bar, and the test on `largest` guards the division when a period holds neither
    // cards programmed nor recharges done.
    if (largest <= 0 || value <= 0) return "";
    // Counts in eighths of a cell to stay in whole numbers: 30 of 120 on 54 cells is 108 eighths,
    // 13 blocks and a half one, or 13 characters in ASCII. The lower limit of 1 keeps a small
    // value visible, so 1 of 1000 still gets a mark.
    const long eighths = std::max(1L, value * static_cast<long>(width) * 8 / largest);
    std::string text;
    if (!utf8) return std::string(static_cast<std::size_t>(std::max(1L, eighths / 8)), ascii);
    static constexpr std::string_view partial[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    for (long i = 0; i < eighths / 8; ++i) text += "█";
    return text.append(partial[eighths % 8]);
}

struct ChartBucket {
    long cards = 0, recharges = 0;
};

void write_chart(std::ostream& out, const std::map<Day, Figures>& days, const TextStyle& style) {
    if (days.empty()) return;
    // Over two months, a bar a month is easier to take in than one a day.
    const bool by_month = days.rbegin()->first - days.begin()->first > 62;
    // Only days with figures make a bucket, so a day without any has no bars. The names sort as
    // text, which is the order of time as long as they begin with the year and then the month.
    std::map<std::string, ChartBucket> buckets;
    for (const auto& [day, figures] : days) {
        const std::string text = day_text(day);
        ChartBucket& bucket = buckets[by_month ? text.substr(0, 7) : text];
        bucket.cards += figures.cards_programmed();
        bucket.recharges += figures[Figures::recharged];
    }
    long largest = 0;
    for (const auto& [name, bucket] : buckets)
        largest = std::max({largest, bucket.cards, bucket.recharges});
    const std::size_t digits = std::to_string(largest).size();
    // What is left after the label, the 10 of "recharges ", a blank and the number. With a largest
    // value of 120 that is 79 - 11 - 10 - 1 - 3 = 54 cells, and the longest bar's line is 79 wide.
    const std::size_t width = line_width - label_width - 10 - 1 - digits;
    const std::string_view cards_colour = style.colours ? "\033[36m" : "",
                           recharges_colour = style.colours ? "\033[33m" : "",
                           plain = style.colours ? "\033[0m" : "";
    out << (by_month ? "Cards programmed and recharges done per month\n"
                     : "Cards programmed and recharges done per day\n");
    for (const auto& [name, bucket] : buckets) {
        // The name must not exceed label_width, or the unsigned subtraction wraps; a date has 10
        // characters and a month 7.
        out << name << std::string(label_width - name.size(), ' ') << "cards     " << cards_colour
            << bar(bucket.cards, largest, width, style.utf8, '#') << plain << " " << bucket.cards
            << "\n";
        out << std::string(label_width, ' ') << "recharges " << recharges_colour
            << bar(bucket.recharges, largest, width, style.utf8, '=') << plain << " "
            << bucket.recharges << "\n";
    }
    out << "\n";
}

// ---- the audit

void write_audit(std::ostream& out, const InstallationReport& installation) {
    constexpr std::size_t details_shown = 10;
    out << "Audit of ";
    write_printable(out, installation.directory.string());
    out << "\n";
    for (const auto& [key, title, check] : installation.audit.checks()) {
        out << "  " << title << ": " << (check->count == 0 ? "none" : std::to_string(check->count))
            << "\n";
        // The number above comes from `count` and these lines from `details`, so the number may be
        // larger than the lines shown under it.
        const std::size_t shown = std::min(check->details.size(), details_shown);
        for (std::size_t i = 0; i < shown; ++i) {
            out << "    ";
            write_printable(out, check->details[i]);
            out << "\n";
        }
        if (check->details.size() > shown)
            out << "    and more (--json lists the first " << AuditCheck::details_kept << ")\n";
    }
}

// "1 ledger record", "2 ledger records".
std::string count_of(std::size_t count, const std::string& thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string files_text(const InstallationReport& installation) {
    std::string text = installation.ledger_missing
                           ? "no REGISTRE.CSV"
                           : count_of(installation.records, "ledger record");
    text += installation.log_missing ? ", no MEM.DAT"
                                     : ", " + count_of(installation.validations, "MEM.DAT line");
    return text;
}

}  // namespace

void write_text_report(std::ostream& out, const GatheredReport& report, const TextStyle& style) {
    out << "Card station report, " << period_text(report.period) << "\n";
    for (const InstallationReport& installation : report.installations) {
        out << "  ";
        write_printable(out, installation.directory.string());
        out << ": " << files_text(installation) << "\n";
    }
    out << "\n";

    std::map<Day, Figures> days;
    std::map<int, Figures> stations;
    Rows sites;
    for (const InstallationReport& installation : report.installations) {
        Figures site;
        for (const auto& [key, figures] : installation.figures) {
            // One pass adds each figure to three sums: its day and its station, both across
            // installations, and its site.
            days[key.first] += figures;
            stations[key.second] += figures;
            site += figures;
        }
        sites.emplace_back(installation.directory.string(), site);
    }
    if (report.installations.size() > 1) write_table(out, "By installation", "directory", sites);
    Rows day_rows, station_rows;
    for (const auto& [day, figures] : days) day_rows.emplace_back(day_text(day), figures);
    for (const auto& [station, figures] : stations)
        station_rows.emplace_back(report.stations.name(station), figures);
    // The map is ordered by station number, whereas someone reading the table looks for a name.
    std::sort(station_rows.begin(), station_rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (days.empty()) out << "No card operation in the period.\n\n";
    if (!days.empty()) {
        write_table(out, "By day", "date", day_rows);
        write_table(out, "By station (host and terminal)", "station", station_rows);
        write_chart(out, days, style);
    }
    // Stands outside the test for an empty period, so the audit is written even when no table is.
    for (const InstallationReport& installation : report.installations)
        write_audit(out, installation);
}

}  // namespace station
