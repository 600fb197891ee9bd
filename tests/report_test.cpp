// cardstation-report on scratch installations: what it counts, what its audit finds, how it
// reads damaged files, and its command line.
#include <gtest/gtest.h>

#include <sstream>

#include "files/ledger.h"
#include "files/programming_log.h"
#include "report/ledger.h"
#include "report/logged_validation.h"
#include "report/record_reader.h"
#include "report/report_program.h"
#include "tests/harness/scratch_files.h"

namespace station {
namespace {

using testing::ScratchDirectory;
using testing::write_file;

constexpr std::string_view header =
    "time,host,terminal,port,device,reader,operation,outcome,card_type,card_number,"
    "unit_duration,card_date,units_left,error_count,log_number,operation_id\r\n";

// One ledger line as the station writes it.
struct Entry {
    // The tests fill this struct by position, from time to id, so the order of the members
    // matters. Host and terminal come last because their defaults suit most entries.
    std::string time;  // "2027-01-03T18:05:31", the offset is added
    std::string operation, outcome, card_type, card_number, log_number, id;
    std::string host = "pc1", terminal = "/dev/tty1";

    // Gives the 16 columns of the header in order. The three empty ones after the unit duration
    // 030 are card_date, units_left and error_count. Values go in unquoted, so a comma in a member
    // would shift the columns after it.
    std::string line() const {
        return time + "+01:00," + host + "," + terminal + ",COM2,/dev/ttyS1,V1.02," + operation +
               "," + outcome + "," + card_type + "," + card_number + ",030,,,," + log_number + "," +
               id + "\r\n";
    }
};

std::string ledger_of(const std::vector<Entry>& entries) {
    std::string text(header);
    for (const Entry& entry : entries) text += entry.line();
    return text;
}

// A validation's MEM.DAT line, written by the station's own code.
std::string log_line(std::string_view date, std::string_view time, std::string_view number) {
    // The date goes in as month-day-year, unlike the ledger's: 01-03-2027 here is the ledger's
    // 2027-01-03. The unit duration is 030, as in Entry::line.
    return ProgrammingLogLine{std::string(date), std::string(time), std::string(number), "030"}
               .text() +
           "\r\n";
}

// A card programmed: its validation (started, with the log's number) and the card written.
std::vector<Entry> programmed(const std::string& time, const std::string& type,
                              const std::string& card, const std::string& logged,
                              const std::string& id, const std::string& end = "written") {
    // Both records carry the same id, which ties the end to its start. The first 17 characters of
    // the time run up to the colon before the seconds, so 2027-01-03T10:00:00 ends at
    // 2027-01-03T10:00:59. The log number stands in both records, yet a card programmed once must
    // not count as a number given twice.
    return {{time, "program", "started", type, card, logged, id},
            {time.substr(0, 17) + "59", "program", end, type, card, logged, id}};
}

// Keeps the order of the parts, which becomes the order of the lines in the ledger.
std::vector<Entry> joined(std::initializer_list<std::vector<Entry>> parts) {
    std::vector<Entry> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class Report : public ::testing::Test {
  protected:
    // Returns the report's exit status and leaves its text in out and err. Today is fixed at 4
    // January 2027, so "yesterday" is the day of a_day whatever the real date. The fixture's own
    // directory is the default home, used when the arguments name no other.
    int run(std::vector<std::string> arguments, TextStyle style = {}) {
        out.str("");
        err.str("");
        ReportContext context{.default_home = home.path(),
                              .today = *day_of(2027, 1, 4),
                              .style = style,
                              .out = out,
                              .err = err};
        return run_report(arguments, context);
    }
    void install(std::string_view ledger, std::string_view log, const ScratchDirectory& directory) {
        write_file(directory / "REGISTRE.CSV", ledger);
        write_file(directory / "MEM.DAT", log);
    }
    void install(std::string_view ledger, std::string_view log) { install(ledger, log, home); }

    ScratchDirectory home;
    std::ostringstream out, err;
};

// A day of one station: two cards programmed, one refused, an erase, recharges and reads.
const std::vector<Entry> a_day = joined({
    programmed("2027-01-03T10:00:00", "master", "001", "002", "a"),
    programmed("2027-01-03T10:05:00", "client", "002", "003", "b"),
    programmed("2027-01-03T10:10:00", "client", "003", "004", "c", "refused"),
    {{"2027-01-03T11:00:00", "erase", "started", "client", "004", "", "d"},
     {"2027-01-03T11:00:30", "erase", "written", "client", "004", "", "d"},
     {"2027-01-03T12:00:00", "recharge", "started", "", "", "", "e"},
     {"2027-01-03T12:00:10", "recharge", "done", "", "", "", "e"},
     {"2027-01-03T12:01:00", "recharge", "started", "", "", "", "f"},
     {"2027-01-03T12:01:10", "recharge", "failed", "", "", "", "f"},
     {"2027-01-03T13:00:00", "read", "read", "client", "002", "", "g"},
     {"2027-01-03T13:01:00", "read", "blank", "unknown", "", "", "h"},
     {"2027-01-03T13:02:00", "read", "abandoned", "", "", "", "i"}},
});
// One line for each programmed entry of a_day, with the same second and the same number. The
// refused card has its line too: its validation was logged although the card was not written.
const std::string a_day_log = log_line("01-03-2027", "10:00:00", "002") +
                              log_line("01-03-2027", "10:05:00", "003") +
                              log_line("01-03-2027", "10:10:00", "004");

// Start and end records of one operation count once, by the outcome of the end. The reads come to
// 2 from three records: "read" and "blank" count, "abandoned" does not.
TEST_F(Report, CountsEachOutcomeOnceAndTheAuditFindsNothing) {
    install(ledger_of(a_day), a_day_log);
    EXPECT_EQ(run({"--csv"}), report_clean) << out.str() << err.str();
    EXPECT_EQ(out.str(),
              "directory,date,host,terminal,programmed_master,programmed_client,erased,refused,"
              "failed,unknown,recharged,recharge_failed,recharge_unknown,reads\r\n" +
                  home.path().string() + ",2027-01-03,pc1,/dev/tty1,1,1,1,1,0,0,1,1,0,2\r\n");
    EXPECT_EQ(err.str(), "");
    // The same files as a text table, where the day's row has nine numbers against the ten counts
    // of the CSV row.
    EXPECT_EQ(run({}), report_clean);
    EXPECT_NE(out.str().find("2027-01-03       1      1      1       1      0         1      1"
                             "       0      2\n"),
              std::string::npos)
        << out.str();
}

TEST_F(Report, ThePeriodTakesTheDaysAsTyped) {
    std::vector<Entry> days = a_day;
    // Walks a_day while adding to the copy, since adding to the vector being walked would
    // invalidate the loop. Characters 8 and 9 of the time are the day of the month. The longer id
    // keeps the operations of the 4th apart from those of the 3rd.
    for (Entry entry : a_day) {
        entry.time.replace(8, 2, "04");
        entry.id += "2";
        days.push_back(entry);
    }
    install(ledger_of(days), "");
    struct Case {
        std::vector<std::string> arguments;
        std::string expected_days;
    };
    // Both ends of the period are included: since and until on the same day still give that day.
    // 03/01/2027 is read day first, and a period after the last record leaves the header alone.
    const Case cases[] = {
        {{}, "2027-01-03 2027-01-04 "},
        {{"--since", "today"}, "2027-01-04 "},
        {{"--until", "yesterday"}, "2027-01-03 "},
        {{"--since=03/01/2027", "--until=2027-01-03"}, "2027-01-03 "},
        {{"--since", "2027-01-05"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("--csv");
        // The exit status is left unchecked, as the MEM.DAT installed here is empty and only the
        // choice of days matters.
        run(arguments);
        std::string seen;
        std::istringstream rows(out.str());
        std::string row;
        // Drops the header row. In the others the date is the ten characters after the first
        // comma, behind the directory, which works as long as the scratch path has no comma.
        std::getline(rows, row);
        while (std::getline(rows, row)) seen += row.substr(row.find(',') + 1, 10) + " ";
        EXPECT_EQ(seen, c.expected_days) << c.arguments.size();
    }
}

TEST_F(Report, SeveralInstallationsSideBySideAndInTotal) {
    ScratchDirectory other;
    install(ledger_of(a_day), a_day_log);
    std::vector<Entry> there = programmed("2027-01-03T09:00:00", "client", "500", "501", "z");
    // Another host gives the second installation a station name of its own, looked for below as
    // "pc9 /dev/tty1".
    for (Entry& entry : there) entry.host = "pc9";
    install(ledger_of(there), log_line("01-03-2027", "09:00:00", "501"), other);
    EXPECT_EQ(run({home.path().string(), other.path().string()}), report_clean) << out.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("By installation"), std::string::npos) << text;
    // The second installation adds one client card, so that column goes from 1 to 2 and the others
    // keep the values of a_day.
    EXPECT_NE(text.find("total            1      2      1       1      0         1      1       "
                        "0      2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("pc9 /dev/tty1"), std::string::npos);
    EXPECT_NE(text.find(other.path().string() + ": 2 ledger records, 1 MEM.DAT line\n"),
              std::string::npos)
        << text;
    // A directory named twice is read once.
    run({home.path().string(), home.path().string() + "/", "--home", home.path().string()});
    // With the trailing slash and --home the directory is named three ways. Reading it more than
    // once would bring the installation table back.
    EXPECT_EQ(out.str().find("By installation"), std::string::npos) << out.str();
    EXPECT_EQ(run({"--json", home.path().string(), other.path().string()}), report_clean);
    EXPECT_NE(out.str().find("\"total\": {\"programmed_master\": 1, \"programmed_client\": 2"),
              std::string::npos)
        << out.str();
}

// What the audit finds: the count of each check, by its JSON name.
std::map<std::string, std::size_t> audit_counts(const std::string& json) {
    // Checks that found nothing are left out, so an empty map stands for a silent audit and the
    // expected maps name only what should be found. A check absent from the JSON is left out as
    // well, and looks the same as a zero.
    std::map<std::string, std::size_t> counts;
    for (const char* name :
         {"numbers_given_twice", "numbers_logged_twice", "numbers_skipped", "logged_not_recorded",
          "recorded_not_logged", "cut_short", "damaged_ledger_lines", "damaged_log_lines"}) {
        const std::size_t at = json.find("\"" + std::string(name) + "\": {\"count\": ");
        if (at == std::string::npos) continue;
        // The text searched for is 14 characters longer than the name, so adding 13 lands on the
        // space before the number, which stoul skips.
        const std::size_t count = std::stoul(json.substr(at + std::string(name).size() + 13));
        if (count) counts[name] = count;
    }
    return counts;
}

// The expected status follows from the findings: an empty map must exit with report_clean, any
// finding with report_problems.
TEST_F(Report, TheAuditFindsWhatTheFilesDisagreeOn) {
    // 999 validations after number 010 was given, it may be given again.
    std::vector<Entry> full_round;
    std::string round_log;
    for (int i = 0; i < 999; ++i) {
        char card[8], logged[8], time[32];
        // Both numbers run from 1 to 999 and then back to 1, the logged one a step ahead of the
        // card's. The first round has card 010 and logs 011; at i = 989 the card is 999 and the
        // log 001; the last, i = 998, has card 009 and logs 010.
        std::snprintf(card, sizeof card, "%03d", (9 + i) % 999 + 1);
        std::snprintf(logged, sizeof logged, "%03d", (10 + i) % 999 + 1);
        std::snprintf(time, sizeof time, "2027-01-03T%02d:%02d:%02d", i / 3600, i / 60 % 60,
                      i % 60);
        for (const Entry& e : programmed(time, "client", card, logged, "r" + std::to_string(i)))
            full_round.push_back(e);
        // Character 11 of the time is where the hour starts, so the log line gets the same second
        // as the start record.
        round_log += log_line("01-03-2027", std::string(time).substr(11), logged);
    }
    struct Case {
        const char* what;
        std::vector<Entry> ledger;
        std::string log;
        std::map<std::string, std::size_t> found;
    };
    // Two cases rest on small differences. From 998 to 002 the counter passes over 999 and 001
    // only, as there is no number 000. A log line at 10:00:01 does not match a record at 10:00:00,
    // so each is reported as lacking the other, while the line of the day before, older than the
    // first record, is not reported.
    const Case cases[] = {
        {"the same number logged again, as a killed validation left it",
         joined({programmed("2027-01-03T10:00:00", "client", "001", "002", "a"),
                 programmed("2027-01-03T10:01:00", "client", "001", "002", "b")}),
         log_line("01-03-2027", "10:00:00", "002") + log_line("01-03-2027", "10:01:00", "002"),
         {{"numbers_given_twice", 1}, {"numbers_logged_twice", 1}}},
        {"numbers skipped across 999: 999 and 001",
         joined({programmed("2027-01-03T10:00:00", "client", "997", "998", "a"),
                 programmed("2027-01-03T10:01:00", "client", "001", "002", "b")}),
         log_line("01-03-2027", "10:00:00", "998") + log_line("01-03-2027", "10:01:00", "002"),
         {{"numbers_skipped", 2}}},
        {"001 follows 999",
         joined({programmed("2027-01-03T10:00:00", "client", "998", "999", "a"),
                 programmed("2027-01-03T10:01:00", "client", "999", "001", "b")}),
         log_line("01-03-2027", "10:00:00", "999") + log_line("01-03-2027", "10:01:00", "001"),
         {}},
        {"a whole round of the counter gives no number twice", full_round, round_log, {}},
        {"a line without its record, a record without its line, and an older line before the "
         "ledger began",
         programmed("2027-01-03T10:00:00", "client", "001", "002", "a"),
         log_line("01-02-2027", "08:00:00", "001") + log_line("01-03-2027", "10:00:01", "002"),
         {{"logged_not_recorded", 1}, {"recorded_not_logged", 1}}},
        {"a station stopped in the middle of an erase and of a recharge",
         {{"2027-01-03T10:00:00", "erase", "started", "client", "004", "", "a"},
          {"2027-01-03T10:00:01", "recharge", "started", "", "", "", "b"},
          {"2027-01-03T10:00:02", "recharge", "unknown", "", "", "", "c"}},
         "",
         {{"cut_short", 2}}},
        {"a record of the wrong operation's outcome",
         {{"2027-01-03T10:00:00", "read", "written", "client", "004", "", "a"}},
         "",
         {{"damaged_ledger_lines", 1}}},
    };
    for (const Case& c : cases) {
        install(ledger_of(c.ledger), c.log);
        const int status = run({"--json"});
        EXPECT_EQ(audit_counts(out.str()), c.found) << c.what << "\n" << out.str();
        EXPECT_EQ(status, c.found.empty() ? report_clean : report_problems) << c.what;
    }
}

// A ledger of years keeps no operation open for ever: one cut short is told once, in its place,
// and one that ends later the same day is not cut short.
TEST_F(Report, OperationsCutShortLongAgoAreToldOnce) {
    std::vector<Entry> ledger = {
        {"2027-01-01T08:00:00", "recharge", "started", "", "", "", "lost"}};
    for (int i = 0; i < 70000; ++i) {
        char time[32];
        // Each block of 20000 reads falls on its own day, from 1 to 4 January, and starts at hour
        // 8.
        std::snprintf(time, sizeof time, "2027-01-%02dT%02d:%02d:%02d", 1 + i / 20000,
                      8 + i % 20000 / 3600, i % 3600 / 60, i % 60);
        ledger.push_back({time, "read", "read", "client", "001", "", "r" + std::to_string(i)});
        // The erase starts at 09:12:10 on 4 January and is written at 09:12:20, with ten reads
        // between the two records. It must be paired by its id and stay out of the count.
        if (i == 65530) ledger.push_back({time, "erase", "started", "client", "001", "", "late"});
        if (i == 65540) ledger.push_back({time, "erase", "written", "client", "001", "", "late"});
    }
    install(ledger_of(ledger), "");
    EXPECT_EQ(run({"--json"}), report_problems);
    EXPECT_EQ(audit_counts(out.str()), (std::map<std::string, std::size_t>{{"cut_short", 1}}));
    EXPECT_NE(out.str().find("\"REGISTRE.CSV line 2: recharge started 2027-01-01 08:00:00 on pc1 "
                             "/dev/tty1, never ended\""),
              std::string::npos);
}

TEST_F(Report, DamagedLinesAreCountedAndNeverTakenForRecords) {
    const std::string ledger =
        ledger_of(a_day) +
        "2027-01-03T14:00:00+01:00,pc1,,COM2,,V1.02,read,read,,,,,,,x\r\n"  // 15 fields
        "\"2027-01-03T14:00:00+01:00\",\"pc1\",\"a \"\"quoted\"\",\r\nterminal\",COM2,,,read,"
        "read,,,,,,,,y\r\n"  // a quoted field with a comma, a quote and a line end: a record
        "2027-13-03T14:00:00+01:00,pc1,,COM2,,V1.02,read,read,,,,,,,,x\r\n"  // month 13
        "2027-01-03T14:00:00+01:00,pc" +
        std::string(100000, 'x') +
        ",,,,,read,read,,,,,,,,z\r\n"
        "2027-01-03T15:00:00+01:00,pc1,/dev/tty1,COM2,/dev/ttyS1,V1.02,read,re";  // torn
    // Two damaged lines: one whose time breaks off, and a last one that ends after the time,
    // without a line end.
    const std::string log = a_day_log + "01-03-2027    10:2\r\n" + "01-03-2027    10:30:00";
    install(ledger, log);
    EXPECT_EQ(run({"--json"}), report_problems);
    EXPECT_EQ(audit_counts(out.str()), (std::map<std::string, std::size_t>{
                                           {"damaged_ledger_lines", 4}, {"damaged_log_lines", 2}}))
        << out.str();
    // Only the reads differ from a_day: 2 become 3 with the quoted record.
    EXPECT_NE(out.str().find("\"total\": {\"programmed_master\": 1, \"programmed_client\": 1, "
                             "\"erased\": 1, \"refused\": 1, \"failed\": 0, \"unknown\": 0, "
                             "\"recharged\": 1, \"recharge_failed\": 1, \"recharge_unknown\": 0, "
                             "\"reads\": 3}"),
              std::string::npos)
        << out.str();
    // The quoted record holds lines 18 and 19.
    EXPECT_NE(out.str().find("line 20: a value the ledger never writes"), std::string::npos)
        << out.str();
}

// The station's own writer: what it records is what the report reads, a validation's record
// matches its MEM.DAT line, and the report names the columns as the ledger's header does.
TEST_F(Report, ReadsWhatTheStationRecords) {
    // Chosen to be awkward: a fraction of a second, an offset that is negative and not a whole
    // hour, and below a host and a device that need quotes. The ledger's time and the log's time
    // both come from this one clock, so they have to name the same second for the audit to stay
    // silent.
    const ClockReading clock{.year = 2027, .month = 1, .day = 3, .hour = 18, .minute = 5,
                             .second = 31.7, .utc_offset_minutes = -150};
    LedgerEntry started;
    started.time = clock;
    started.station = {"pc, \"one\"", "/dev/pts/3", "run"};
    started.port = 2;
    started.device = "/dev/serial/by-id/usb-a,b";
    started.reader = "V1.02";
    started.operation = CardOperation::program;
    started.outcome = OperationOutcome::started;
    started.card.type = "master";
    started.card.number = "005";
    started.card.unit_duration = "030";
    started.log_number = "006";
    started.operation_id = "pc-1-2-3";
    LedgerEntry written = started;
    written.outcome = OperationOutcome::written;
    std::string ledger(ledger_header);
    ledger += "\r\n" + ledger_csv_line(started) + "\r\n" + ledger_csv_line(written) + "\r\n";
    install(ledger, log_line(date_text(clock), time_text(clock), "006"));
    EXPECT_EQ(run({"--csv"}), report_clean) << out.str();
    // The host comes out quoted again, with its inner quotes doubled. The counts that follow are
    // one master card, no client card and nothing erased.
    EXPECT_NE(out.str().find(",2027-01-03,\"pc, \"\"one\"\"\",/dev/pts/3,1,0,0,"), std::string::npos)
        << out.str();
    run({"--list", "--csv"});
    // The list puts the directory and the line number ahead of the ledger's own columns, and the
    // record after them must match what the station wrote character for character.
    EXPECT_NE(out.str().find("directory,line," + std::string(ledger_header) + "\r\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("," + ledger_csv_line(written) + "\r\n"), std::string::npos)
        << out.str();
}

TEST(RecordReader, RecordsThatCrossTheBufferAreReadWhole) {
    ScratchDirectory dir;
    std::string text;
    // Each record has a line end inside its quotes and a number that sets it apart, so a piece
    // lost or repeated at a buffer's edge shows in the comparison. The file comes to more than
    // 500,000 bytes.
    for (int i = 0; i < 30000; ++i) text += "\"record\r\n" + std::to_string(i) + "\",b\r\n";
    write_file(dir / "file.csv", text);
    RecordReader reader(dir / "file.csv", Quoting::csv);
    RawRecord record;
    int count = 0;
    bool all_whole = true;
    while (reader.next(record)) {
        all_whole = all_whole && record.text == "\"record\r\n" + std::to_string(count) + "\",b" &&
                    record.line == static_cast<std::size_t>(2 * count + 1);
        ++count;
    }
    EXPECT_EQ(count, 30000);
    EXPECT_TRUE(all_whole);
    EXPECT_FALSE(reader.torn_last_line());
}

TEST(LedgerFields, SplitAsRfc4180Says) {
    struct Case {
        std::string record;
        bool whole;
        std::string second;
    };
    // These 14 commas add 14 empty fields to the two at the start of each case, which makes the 16
    // of the ledger. One comma fewer gives 15 fields and one more gives 17, and both are refused.
    const std::string fifteen = std::string(14, ',');
    // The last three refusals are about quotes: one inside an unquoted field, text after a closing
    // quote, and a quote never closed, which takes the remaining commas into its field.
    const Case cases[] = {
        {"a,b" + fifteen, true, "b"},
        {"a,\"b,c\"" + fifteen, true, "b,c"},
        {"a,\"say \"\"hi\"\"\"" + fifteen, true, "say \"hi\""},
        {"a,\"two\r\nlines\"" + fifteen, true, "two\r\nlines"},
        {"a,b" + fifteen.substr(1), false, ""},
        {"a,b" + fifteen + ",", false, ""},
        {"a,b\"c" + fifteen, false, ""},
        {"a,\"b\"c" + fifteen, false, ""},
        {"a,\"b" + fifteen, false, ""},
    };
    for (const Case& c : cases) {
        LedgerFields fields;
        std::string scratch;
        EXPECT_EQ(split_ledger_fields(c.record, fields, scratch), c.whole) << c.record;
        if (c.whole) {
            // The second field is compared only for whole records; what a refused record leaves in
            // the fields is not relied on.
            EXPECT_EQ(fields[1], c.second) << c.record;
        }
    }
}

TEST(LoggedValidation, ReadsBackWhatTheStationLogs) {
    const auto logged =
        logged_validation_from(ProgrammingLogLine{"12-31-2026", "23:59:58", "001", "255"}.text());
    ASSERT_TRUE(logged);
    EXPECT_EQ(day_text(logged->day), "2026-12-31");
    // 23 x 3600 + 59 x 60 + 58 = 86398, the second of the day.
    EXPECT_EQ(logged->second, 86398);
    EXPECT_EQ(logged->number, 1);
    // The layout has to match to the byte. Refused are a line without the two bytes above 0x7F,
    // one with an impossible date that also breaks off, one with a space too few before the N, and
    // one with a number of four digits.
    for (const std::string line :
         {"12-31-2026    23:59:58       N:001    Unit:255s", "02-30-2027    10:00:00       ",
          "12-31-2026    23:59:58      N\xF8:001    Unit\x82:255s",
          "12-31-2026    23:59:58       N\xF8:1000    Unit\x82:255s"})
        EXPECT_FALSE(logged_validation_from(line)) << line;
}

TEST(Period, DatesAsPeopleTypeThem) {
    const Day today = *day_of(2027, 1, 3);
    struct Case {
        std::string typed;
        std::string day;  // empty: refused
    };
    // With slashes the day comes first and may have one digit, but the year needs four. With
    // dashes only year-month-day in full width is taken, so the month-first form of MEM.DAT is
    // refused rather than misread. 29 February passes in 2028, a leap year, and not in 2027.
    const Case cases[] = {
        {"2027-01-03", "2027-01-03"},
        {"03/01/2027", "2027-01-03"},
        {"3/1/2027", "2027-01-03"},
        {"today", "2027-01-03"},
        {"yesterday", "2027-01-02"},
        {"29/02/2028", "2028-02-29"},
        {"29/02/2027", ""},
        {"03/01/27", ""},
        {"01-03-2027", ""},
        {"2027-1-3", ""},
        {"2027-01-03x", ""},
        {"", ""},
        {"tomorrow", ""},
    };
    for (const Case& c : cases) {
        const auto day = day_from_typed(c.typed, today);
        EXPECT_EQ(day ? day_text(*day) : "", c.day) << c.typed;
    }
}

TEST_F(Report, CommandLineAndExitStatuses) {
    // The default home holds files that give a clean report, so each failure below comes from the
    // arguments alone.
    install(ledger_of(a_day), a_day_log);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string said;  // on standard error
    };
    // Bad usage has a status of its own, apart from directories that cannot be read. The second
    // unreadable case names a file that install has just written, and the last a directory that
    // exists but is no installation.
    const Case cases[] = {
        {{"--since", "31/12"}, report_bad_usage, "not a date"},
        {{"--since", "2027-01-04", "--until", "2027-01-03"}, report_bad_usage, "comes after"},
        {{"--csv", "--json"}, report_bad_usage, "exclude each other"},
        {{"--bogus"}, report_bad_usage, "unknown option --bogus"},
        {{(home / "none").string()}, report_unreadable, "No such file or directory"},
        {{(home / "MEM.DAT").string()}, report_unreadable, "not a directory"},
        {{"--home", "/"}, report_unreadable, "not an installation directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), c.status) << c.said;
        EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
        // Nothing may go to standard output on these failures, so a script that captures it never
        // gets half a report.
        EXPECT_EQ(out.str(), "") << c.said;
    }
}

TEST_F(Report, TheChartDrawsWithWhatTheTerminalHas) {
    install(ledger_of(a_day), a_day_log);
    run({}, {.utf8 = true, .colours = false});
    EXPECT_NE(out.str().find("2027-01-03 cards     ████"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find('\033'), std::string::npos);
    run({}, {.utf8 = false, .colours = false});
    EXPECT_NE(out.str().find("2027-01-03 cards     ####"), std::string::npos) << out.str();
    // The loop variable is unsigned because a plain char may be signed, and bytes above 0x7F would
    // then be negative and pass the test.
    for (const unsigned char c : out.str()) EXPECT_LT(c, 0x80);
    run({}, {.utf8 = true, .colours = true});
    EXPECT_NE(out.str().find("cards     \033[36m█"), std::string::npos) << out.str();
}

TEST_F(Report, FieldsFromTheLedgerNeverReachTheTerminalAsControls) {
    std::vector<Entry> day = a_day;
    // An escape sequence that sets the window title on many terminals, closed by the bell
    // character. Printed as it stands, a ledger field could act on the terminal of whoever reads
    // the report.
    for (Entry& entry : day) entry.host = "pc\033]0;owned\007";
    install(ledger_of(day), a_day_log);
    run({});
    EXPECT_EQ(out.str().find('\033'), std::string::npos);
    // Each control character becomes one question mark and the printable rest stays, so the host
    // can still be recognised.
    EXPECT_NE(out.str().find("pc?]0;owned?"), std::string::npos) << out.str();
    run({"--list"});
    EXPECT_EQ(out.str().find('\033'), std::string::npos);
    run({"--json", "--list"});
    EXPECT_NE(out.str().find("\"host\": \"pc\\u001b]0;owned\\u0007\""), std::string::npos)
        << out.str();
}

}  // namespace
}  // namespace station
