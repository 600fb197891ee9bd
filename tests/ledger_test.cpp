// The ledger of card operations: its file (header, one CR LF record a line, a torn last line cut
// back, the group's), the records each operation leaves for each way it ends, and the system
// log's lines, which never hold the station up.
#include "files/ledger.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "base/journal.h"
#include "card/erase_card.h"
#include "card/operation_record.h"
#include "card/program_card.h"
#include "card/read_card.h"
#include "card/recharge_card.h"
#include "files/programming_log.h"
#include "tests/harness/card_operation_fixture.h"
#include "tests/harness/real_time.h"

namespace station {
namespace {

using namespace testing;

constexpr std::size_t full_client = 0, nearly_used_client = 1, master_card = 2, blank_card = 3,
                      foreign_card = 4;

// Columns of a record.
enum Column {
    time_column,
    host_column,
    terminal_column,
    port_column,
    device_column,
    reader_column,
    operation_column,
    outcome_column,
    type_column,
    number_column,
    duration_column,
    date_column,
    units_column,
    errors_column,
    log_number_column,
    id_column,
};

// operation,outcome,card_type,card_number,unit_duration,card_date,units_left,error_count,
// log_number: what a record says of the operation, without the time and the station.
std::string facts_of(const std::vector<std::string>& record) {
    std::string text;
    for (int column = operation_column; column <= log_number_column; ++column)
        text += (column == operation_column ? "" : ",") + record[column];
    return text;
}

std::vector<std::string> facts_of(const std::vector<std::vector<std::string>>& records) {
    std::vector<std::string> facts;
    for (const auto& record : records) facts.push_back(facts_of(record));
    return facts;
}

TEST(LedgerTime, IsIso8601WithTheUtcOffset) {
    const struct {
        int offset;
        const char* text;
    } cases[] = {{60, "2027-01-03T18:05:31+01:00"},
                 {0, "2027-01-03T18:05:31+00:00"},
                 {-330, "2027-01-03T18:05:31-05:30"}};
    for (const auto& c : cases)
        EXPECT_EQ(iso_time_text({2027, 1, 3, 18, 5, 31.97, c.offset}), c.text);
}

struct LedgerFileTest : ::testing::Test {
    ScratchDirectory home;
    FakePlatform platform{home.path(), {2027, 1, 3, 18, 5, 31, 60}};
    Ui ui{platform};
    SimulatedReaderLine line{platform, test_deck()};
    ReaderLink link{ui, line};
    Ledger ledger{platform, link, {"pc-1", "/dev/tty1", "pc-1-77-1"}};
    std::filesystem::path path() const { return home.path() / "REGISTRE.CSV"; }

    LedgerFileTest() {
        platform.enter_installation_directory();
        link.port = 2;
        link.device = "/dev/ttyUSB0";
        link.version = "V1.02";
    }
    void write_read(OperationOutcome outcome) {
        LedgerEntry record;
        record.outcome = outcome;
        record.operation_id = "id";
        record.time = platform.wall_clock();
        ledger.write(record);
    }
};

TEST_F(LedgerFileTest, ARecordNamesTheStationAndItsReader) {
    write_read(OperationOutcome::abandoned);
    EXPECT_EQ(crlf_lines(read_file(path())),
              (std::vector<std::string>{
                  std::string(ledger_header),
                  "2027-01-03T18:05:31+01:00,pc-1,/dev/tty1,COM2,/dev/ttyUSB0,V1.02,read,"
                  "abandoned,,,,,,,,id"}));
}

TEST_F(LedgerFileTest, ATornLastLineIsCutBackBeforeTheNextRecord) {
    const std::string header = std::string(ledger_header) + "\r\n";
    const std::string record = "2027-01-03T18:05:31+01:00,pc-1,,COM2,,,read,blank,,,,,,,,x\r\n";
    const struct {
        const char* name;
        std::string before;  // the file's bytes, none: no file
        std::string kept;    // what stays of them before the new record
    } cases[] = {
        {"no file", "", ""},
        {"empty file", "", ""},
        {"header only", header, header},
        {"whole records", header + record + record, header + record + record},
        {"torn record", header + record + "2027-01-03T18:0", header + record},
        {"torn between CR and LF", header + record + record.substr(0, record.size() - 1),
         header + record},
        {"torn header", header.substr(0, 10), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path());
        if (std::string(c.name) != "no file") write_file(path(), c.before);
        write_read(OperationOutcome::read);
        const std::string after = read_file(path());
        const std::string expected_start = c.kept.empty() ? header : c.kept;
        ASSERT_EQ(after.substr(0, expected_start.size()), expected_start);
        const std::vector<std::string> added = crlf_lines(after.substr(expected_start.size()));
        ASSERT_EQ(added.size(), 1u);
        EXPECT_TRUE(added[0].ends_with(",read,read,,,,,,,,id")) << added[0];
    }
}

TEST_F(LedgerFileTest, TheFileIsTheGroupsWhateverTheUmask) {
    const mode_t old_mask = ::umask(077);
    write_read(OperationOutcome::read);
    ::umask(old_mask);
    struct stat status {};
    ASSERT_EQ(::stat(path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0060, 0060u);
}

TEST_F(LedgerFileTest, FieldsAreQuotedAsCsvWantsAndTheReaderIsEmptyBeforeItsIdentification) {
    const struct {
        std::string version;
        std::string field;
    } cases[] = {{"?????", ""}, {"V1,\"2", "\"V1,\"\"2\""}, {"V\x82", "V\xC3\xA9"}};
    for (const auto& c : cases) {
        LedgerEntry record;
        record.port = 2;
        record.reader = c.version;
        EXPECT_NE(ledger_csv_line(record).find(",COM2,," + c.field + ",read,"), std::string::npos)
            << ledger_csv_line(record);
    }
}

// Each operation against the simulated reader, whose cards go in and come out by themselves
// unless the test takes the slot by hand.
struct OperationRecordsTest : CardOperationTest {
    OperationRecordsTest() {
        link.port = 2;
        link.version = "V1.02";
    }
    void by_hand() { line.reader().set_automatic_slot(false); }
    void start_with(std::size_t card, std::function<void(ReaderLink&, Ledger&)> operation) {
        std::filesystem::remove(home.path() / "REGISTRE.CSV");
        line.reader().choose_card(card);
        start(std::move(operation));
    }
    void card_in() {
        line.reader().insert_card(line.now());
        session->settle();
    }
    void card_out() {
        line.reader().remove_card(line.now());
        session->settle();
    }
    void pass(double seconds) { session->pass(seconds); }
    void press(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) session->press(key);
    }
    // From the type choice: a client card, the two codes, the rest as it stands.
    void program_form(const std::string& old_code, const std::string& new_code) {
        session->press("2");
        session->type(old_code);
        session->press(key::enter);
        session->type(new_code);
        press({key::enter, key::enter, key::enter, key::enter});
    }
    // From the confirmation: the card read, the new code, the rest as the card had it.
    void erase_form(const std::string& new_code) {
        session->press("O");
        if (!line.reader().options().automatic_slot) {
            card_in();
            card_out();
        }
        session->type(new_code);
        press({key::enter, key::enter, key::enter, key::enter});
    }
    std::vector<std::string> facts() const { return facts_of(ledger_records()); }
    // The system log's informational lines.
    std::vector<std::string> journal_messages() const {
        std::vector<std::string> messages;
        for (const JournalLine& sent : platform.journal())
            if (sent.level == JournalLevel::info) messages.push_back(sent.message);
        return messages;
    }
};

TEST_F(OperationRecordsTest, AReadRecordsWhatTheScreenShows) {
    const struct {
        const char* name;
        std::size_t card;
        bool by_hand;
        std::function<void(OperationRecordsTest&)> operator_does;
        std::string facts;
    } cases[] = {
        {"client card", nearly_used_client, false,
         [](OperationRecordsTest& t) { t.press({key::enter}); },
         "read,read,client,002,030,Mar  2009,5,1,"},
        {"master card", master_card, false, [](OperationRecordsTest& t) { t.press({key::enter}); },
         "read,read,master,000,255,Mar  2009,64,0,"},
        {"blank card", blank_card, false, [](OperationRecordsTest& t) { t.press({key::enter}); },
         "read,blank,unknown,,,,,,"},
        {"Esc twice", full_client, true,
         [](OperationRecordsTest& t) {
             t.press({key::esc, key::esc, key::enter});
         },
         "read,abandoned,,,,,,,"},
        {"no answer", full_client, true,
         [](OperationRecordsTest& t) {
             t.press({key::esc});  // the reader still has its time to answer
             t.pass(6.1);
             t.press({key::enter});
         },
         "read,dialogue,,,,,,,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        line.reader().set_automatic_slot(!c.by_hand);
        start_with(c.card, read_card);
        c.operator_does(*this);
        EXPECT_TRUE(session->ended());
        EXPECT_EQ(facts(), std::vector<std::string>{c.facts});
    }
    const auto records = ledger_records();
    ASSERT_EQ(records.size(), 1u);
    // When the reader's time was up.
    EXPECT_EQ(records[0][time_column], "2026-12-22T10:30:10+00:00");
    EXPECT_EQ(records[0][host_column], "test-pc");
    EXPECT_EQ(records[0][terminal_column], "/dev/pts/7");
    EXPECT_EQ(records[0][port_column], "COM2");
    EXPECT_EQ(records[0][reader_column], "V1.02");
    const std::vector<std::string> messages = journal_messages();
    EXPECT_EQ(messages.at(0),
              "card 002 read: client card, unit 030 s, 5 units left, 1 error, dated Mar  2009");
    EXPECT_EQ(messages.back(), "card read: no image from the reader (dialogue problem)");
}

TEST_F(OperationRecordsTest, ARechargeIsStartedWhenUGoesThenClosed) {
    const struct {
        const char* name;
        std::size_t card;
        bool esc;
        const char* outcome;
    } cases[] = {{"done", nearly_used_client, false, "done"},
                 {"another site's card", foreign_card, false, "failed"},
                 {"Esc twice", nearly_used_client, true, "abandoned"}};
    by_hand();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_with(c.card, recharge_card);
        EXPECT_EQ(facts(), std::vector<std::string>{"recharge,started,,,,,,,"});
        if (c.esc) {
            press({key::esc, key::esc});
        } else {
            card_in();
            card_out();
        }
        EXPECT_TRUE(session->ended());
        const auto records = ledger_records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(facts_of(records[1]), "recharge," + std::string(c.outcome) + ",,,,,,,");
        EXPECT_EQ(records[0][id_column], records[1][id_column]);
    }
}

TEST_F(OperationRecordsTest, AValidationIsStartedWithItsLogLineAndClosedByTheReadersAnswer) {
    by_hand();
    start_with(nearly_used_client, programming());
    program_form("1234", "5A6B");
    // Started in the validation's locked step: the log line's time and number.
    auto records = ledger_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(facts_of(records[0]), "program,started,client,042,030,,,,043");
    const std::string log_line = log_lines().at(0);
    EXPECT_EQ(log_line.substr(0, 10), "12-22-2026");
    EXPECT_EQ(records[0][time_column].substr(11, 8), log_line.substr(14, 8));

    card_in();
    card_out();
    // The form again: the next card, of another site's code, is refused.
    line.reader().choose_card(foreign_card);
    press({key::enter, key::enter, key::enter, key::enter, key::enter});
    card_in();
    pass(6.5);  // "FE" is all the reader says
    card_out();
    EXPECT_TRUE(session->ended());
    records = ledger_records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(
        facts_of(records),
        (std::vector<std::string>{
            "program,started,client,042,030,,,,043", "program,written,client,042,030,,,,043",
            "program,started,client,043,030,,,,044", "program,refused,client,043,030,,,,044"}));
    EXPECT_EQ(records[0][id_column], records[1][id_column]);
    EXPECT_NE(records[1][id_column], records[2][id_column]);
    EXPECT_EQ(records[2][id_column], records[3][id_column]);
    EXPECT_EQ(journal_messages(),
              (std::vector<std::string>{
                  "card 042 programmed: client card, unit 030 s, programming log number 043",
                  "card 043 not programmed: its code is not the reader's"}));
    // No code of the form, nor the reader's, in any record.
    const std::string text = read_file(home.path() / "REGISTRE.CSV");
    EXPECT_EQ(text.find("5A6B"), std::string::npos);
    EXPECT_EQ(text.find("1234"), std::string::npos);
}

TEST_F(OperationRecordsTest, AValidationWithoutBothCodesIsIncompleteAndEscAtTheCardAbandoned) {
    by_hand();
    start_with(nearly_used_client, programming());
    session->press("1");
    press({key::enter, key::enter, key::enter, key::enter, key::enter});  // no code: the form
    session->type("1234");
    session->press(key::enter);
    session->type("1234");
    press({key::enter, key::enter, key::enter, key::enter});
    press({key::esc, key::esc});  // at the card prompt, then in the wait for the answer
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(facts(), (std::vector<std::string>{"program,incomplete,master,042,030,,,,043",
                                                 "program,started,master,043,030,,,,044",
                                                 "program,abandoned,master,043,030,,,,044"}));
    EXPECT_EQ(log_lines().size(), 2u);
}

TEST_F(OperationRecordsTest, AByteOfTheBlockNotTakenIsADialogueProblem) {
    line.reader().set_fault(ReaderFault::wrong_echo, true, line.now());
    start_with(nearly_used_client, programming());
    program_form("1234", "1234");
    press({key::enter});
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(facts(), (std::vector<std::string>{"program,started,client,042,030,,,,043",
                                                 "program,dialogue,client,042,030,,,,043"}));
}

TEST_F(OperationRecordsTest, AnEraseIsStartedJustBeforeItsBlock) {
    by_hand();
    const struct {
        const char* name;
        std::size_t card;
        std::vector<std::string> facts;
    } cases[] = {
        {"master card",
         master_card,
         {"erase,started,client,000,255,,,,", "erase,written,client,000,255,,,,"}},
        {"another site's card",
         foreign_card,
         {"erase,started,client,007,060,,,,", "erase,refused,client,007,060,,,,"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_with(c.card, erase_card);
        erase_form("5A6B");
        EXPECT_EQ(facts(), std::vector<std::string>{c.facts[0]});
        card_in();
        pass(6.5);
        card_out();
        if (!session->ended()) press({key::enter});  // the key after the mismatch box
        EXPECT_TRUE(session->ended());
        EXPECT_EQ(facts(), c.facts);
    }
}

TEST_F(OperationRecordsTest, AnEraseThatSendsNoBlockHasOneRecord) {
    start_with(blank_card, erase_card);
    press({"O", key::enter});
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(facts(), std::vector<std::string>{"erase,blank,unknown,,,,,,"});
    start_with(master_card, erase_card);
    press({"O", key::esc});  // in the form
    EXPECT_TRUE(session->ended());
    // The card as it was read: the master card 000 of 255 s units.
    EXPECT_EQ(facts(), std::vector<std::string>{"erase,abandoned,master,000,255,,,,"});
}

// Another holds the installation's lock and the operator gives up with Esc: the ledger records
// nothing, and the system log still has the operation's line.
TEST_F(OperationRecordsTest, EscWhileAnotherHoldsTheLockRecordsNothingButTheLogHasTheLine) {
    {
        const DirectoryLock held(home.path());
        start_with(master_card, read_card);
        session->pass(1.5);
        EXPECT_TRUE(screen_shows(screen(), "Fichiers du site occup"));
        session->press(key::esc);
        EXPECT_TRUE(screen_shows(screen(), "UTILISATEUR: MAITRE"));
    }
    session->press(key::enter);
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(facts(), std::vector<std::string>{});
    ASSERT_FALSE(journal_messages().empty());
    EXPECT_TRUE(journal_messages().back().starts_with("card 000 read: master card"))
        << journal_messages().back();
}

// The line fails (a flood overflows the receive buffer: error 69) while the station waits for
// the card, after the block or "U" reached the reader.
TEST_F(OperationRecordsTest, ALineThatFailsAfterTheBlockLeavesUnknownAndTheErrorGoesOn) {
    by_hand();
    const struct {
        const char* name;
        std::function<void(OperationRecordsTest&)> run;
        std::string closing;
        std::string message;
    } cases[] = {
        {"program",
         [](OperationRecordsTest& t) {
             t.start_with(nearly_used_client, t.programming());
             t.program_form("1234", "1234");
         },
         "program,unknown,client,042,030,,,,043",
         "card 042 may have been programmed: the line failed after the block reached the reader, "
         "programming log number 043"},
        {"erase",
         [](OperationRecordsTest& t) {
             t.start_with(master_card, erase_card);
             t.erase_form("1234");
         },
         "erase,unknown,client,000,255,,,,",
         "card 000 may have been erased: the line failed after the block reached the reader"},
        {"recharge", [](OperationRecordsTest& t) { t.start_with(full_client, recharge_card); },
         "recharge,unknown,,,,,,,",
         "the card may have been recharged: the line failed after the recharge command reached "
         "the reader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(*this);
        ASSERT_FALSE(session->ended());
        line.reader().send_burst(line.now());
        session->settle();
        EXPECT_EQ(session->escaped(), "station error 69");
        const std::vector<std::string> records = facts();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1], c.closing);
        EXPECT_EQ(journal_messages().back(), c.message);
        line.close();
        line.open(2);
    }
}

// The whole station: the trap shows the line's error as ever, and the system log says first
// which card may have been written.
TEST_F(StationTest, AfterALineErrorPastTheBlockTheLogNamesTheCardThatMayBeWritten) {
    line.reader().set_automatic_slot(false);
    start_station();
    log_in();
    session->press("p");
    session->press("2");
    session->type("1234");
    session->press(key::enter);
    session->type("1234");
    for (int i = 0; i < 4; ++i) session->press(key::enter);
    line.reader().send_burst(line.now());
    session->settle();
    EXPECT_TRUE(screen_shows(screen(), "Dépassement de capacité TAMPON de COMMUNICATION:  69"));
    const std::vector<JournalLine>& journal = platform.journal();
    ASSERT_GE(journal.size(), 2u);
    const JournalLine& card_line = journal[journal.size() - 2];
    EXPECT_EQ(card_line.level, JournalLevel::info);
    EXPECT_EQ(card_line.message,
              "card 041 may have been programmed: the line failed after the block reached the "
              "reader, programming log number 042");
    EXPECT_TRUE(std::ranges::find(card_line.fields, JournalField{"CARDSTATION_CARD_NUMBER",
                                                                 "041"}) != card_line.fields.end());
    EXPECT_EQ(journal.back().level, JournalLevel::error);
    EXPECT_TRUE(journal.back().message.starts_with("error 69")) << journal.back().message;
    const auto records = ledger_fields(home() / "REGISTRE.CSV");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1][outcome_column], "unknown");
    EXPECT_EQ(records[1][reader_column], "V1.02");
}

// A socket bound at a path of the test's that never reads: full after a few lines.
struct StuckLog {
    explicit StuckLog(const std::filesystem::path& at) : path(at) {
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~StuckLog() { ::close(fd); }
    // What has come, one datagram each.
    std::vector<std::string> take() {
        std::vector<std::string> datagrams;
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
            datagrams.emplace_back(buffer, static_cast<std::size_t>(n));
        return datagrams;
    }
    std::filesystem::path path;
    int fd = -1;
};

TEST(JournalSender, AFullLogNeverHoldsTheSenderUpAndTheNextLineSaysWhatWasLost) {
    ScratchDirectory scratch;
    StuckLog journal(scratch.path() / "journal");
    JournalSender sender("cardstation", {journal.path, scratch.path() / "no-syslog"});
    // In a child, so that a sender that blocked would show as a child that never ends.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        JournalSender child_sender("cardstation", {journal.path, scratch.path() / "no-syslog"});
        for (int i = 0; i < 5000; ++i) child_sender.send({JournalLevel::info, "line", {}});
        ::_exit(child_sender.dropped() > 0 ? 0 : 1);
    }
    int status = -1;
    const bool ended =
        poll_until(patience, [&] { return ::waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the sender blocked on a full log";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no line was lost";

    // Full now: this sender loses two lines, then the log reads again.
    sender.send({JournalLevel::info, "first", {}});
    sender.send({JournalLevel::info, "second", {}});
    EXPECT_EQ(sender.dropped(), 2u);
    journal.take();
    sender.send({JournalLevel::error, "third", {{"CARDSTATION_OUTCOME", "unknown"}}});
    EXPECT_EQ(sender.dropped(), 0u);
    const std::vector<std::string> got = journal.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0],
              "MESSAGE=third (2 lines before this one were lost: the system log was not "
              "taking them)\nPRIORITY=3\nSYSLOG_FACILITY=1\nSYSLOG_IDENTIFIER=cardstation\n"
              "SYSLOG_PID=" +
                  std::to_string(::getpid()) +
                  "\nCARDSTATION_OUTCOME=unknown\nCARDSTATION_LINES_LOST=2\n");
}

TEST(JournalSender, WithoutAJournalTheLineGoesToSyslog) {
    ScratchDirectory scratch;
    StuckLog syslog(scratch.path() / "log");
    JournalSender sender("cardstation", {scratch.path() / "no-journal", syslog.path});
    sender.send({JournalLevel::info, "card recharged", {{"CARDSTATION_OUTCOME", "done"}}});
    const std::vector<std::string> got = syslog.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].starts_with("<14>")) << got[0];
    EXPECT_TRUE(
        got[0].ends_with(" cardstation[" + std::to_string(::getpid()) + "]: card recharged"))
        << got[0];
}

TEST(JournalDatagram, AValueWithALineEndGoesInTheBinaryForm) {
    const std::string datagram =
        journal_datagram("cardstation", 7, {JournalLevel::info, "two\nlines", {}});
    EXPECT_EQ(datagram.substr(0, 8 + 8 + 9 + 1),
              std::string("MESSAGE\n") + std::string("\x09\0\0\0\0\0\0\0", 8) + "two\nlines\n");
}

}  // namespace
}  // namespace station
