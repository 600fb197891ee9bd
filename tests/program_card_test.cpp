// Program card against the simulated reader: the type choice, the form cycle with its advancing
// numbers, the site file and the log, the bytes on the line and every way the reader can fail.
#include "card/program_card.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/cp850.h"
#include "base/files.h"
#include "card/programming_form.h"
#include "files/site_file.h"
#include "reader/exchange.h"
#include "reader/protocol.h"
#include "reader/receive_buffer.h"
#include "tests/harness/card_operation_fixture.h"

namespace station {
namespace {

using namespace testing;

struct ProgramCardTest : CardOperationTest {
    void start() { CardOperationTest::start(programming()); }
    // From the type choice: the two codes typed, the rest of the form as it stands.
    void fill_form(const std::string& type, const std::string& old_code,
                   const std::string& new_code) {
        session->press(type);
        session->type(old_code);
        session->press(key::enter);
        session->type(new_code);
        session->press(key::enter);
    }
    void validate_rest_of_form() {
        session->press(key::enter);  // number
        session->press(key::enter);  // duration
        session->press(key::enter);  // button
    }
    long beeps() const { return sounds_like(beep_sound()); }
};

TEST_F(ProgramCardTest, ProgramsAClientCardAndSendsTheBlockByteForByte) {
    start();
    EXPECT_TRUE(rows_are(screen(), legend, 1,
                         "{b:▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒<  PROGRAMMATION  >▒▒▒▒▒▒▒▒▒▒"
                         "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒}"));
    EXPECT_TRUE(rows_are(screen(), legend, 8, R"(
                         {b:┌────────────────────────────┐}
                         {b:│                            │}
                         {b:│    1 - CARTE MAITRE        │}
                         {b:│                            │}
                         {b:│    2 - CARTE CLIENT        │}
                         {b:│                            │}
                         {b:└────────────────────────────┘})"));

    line.reader().set_automatic_slot(false);
    fill_form("2", "1234", "5678");
    validate_rest_of_form();
    EXPECT_EQ(hex_bytes(line.written()),
              hex_bytes(programming_sequence({0x12, 0x34, 0x56 ^ 0x96, 0x78 ^ 0x69, 30, 0x45, 0x00,
                                              0x42, 0xCB, 0x00, 0x56, 0x78, 0xFF})));
    EXPECT_TRUE(row_is(screen(), 11, "│ Insérer la carte dans le lecteur │", 23));

    line.reader().choose_card(1);
    line.reader().insert_card(line.now());
    session->settle();
    EXPECT_TRUE(row_is(screen(), 10, "│  PROGRAMMATION EFFECTUER  │", 26));
    EXPECT_TRUE(row_is(screen(), 11, "│    RETIREZ VOTRE CARTE    │", 26));
    EXPECT_EQ(card(1).type_byte, 0x45);
    EXPECT_EQ(card(1).code, 0x5678);
    EXPECT_EQ(card(1).card_number, 42);
    EXPECT_EQ(card(1).unit_duration, 30);
    EXPECT_EQ(card(1).month, 12);
    EXPECT_EQ(card(1).year, 2010);  // the card keeps the year modulo 16

    line.reader().remove_card(line.now());
    session->settle();
    // The form again, for the next card: the old code active, the same codes, the next number.
    EXPECT_FALSE(session->ended());
    EXPECT_TRUE(box_is_active(7, 20));
    EXPECT_TRUE(row_is(screen(), 9, "│     1234     │    │     5678     │", 20));
    EXPECT_TRUE(row_is(screen(), 13, "│     043      │    │  030s  x 64  │", 20));
    EXPECT_EQ(site_file(), site_file_bytes("043", "030", "1234"));
    ASSERT_EQ(log_lines().size(), 1u);
    EXPECT_EQ(log_lines()[0].substr(0, 14), "12-22-2026    ");
    EXPECT_EQ(log_lines()[0].substr(22), "       N°:043    Unité:030s"_cp);
}

TEST_F(ProgramCardTest, CardsFollowOneAnotherWithAdvancingNumbersAndTheSameCodes) {
    start();
    fill_form("1", "1234", "1234");
    validate_rest_of_form();
    EXPECT_EQ(card(0).type_byte, 0x4D);
    EXPECT_EQ(card(0).card_number, 42);

    line.reader().choose_card(1);
    session->press(key::enter);  // the old code as it stands
    session->press(key::enter);
    validate_rest_of_form();
    EXPECT_EQ(card(1).type_byte, 0x4D);  // the type chosen stays
    EXPECT_EQ(card(1).code, 0x1234);
    EXPECT_EQ(card(1).card_number, 43);
    EXPECT_EQ(site_file(), site_file_bytes("044", "030", "1234"));
    EXPECT_EQ(log_lines().size(), 2u);

    session->press(key::esc);
    EXPECT_TRUE(session->ended());
}

// The card gets the number it was validated with and a duration of at most 255 s; the form, the
// site file and the log get the next number as three clean digits and that duration: as it stood
// when the card holds it as written, else as three clean digits. Start-up takes both from the
// site file as they stand, so they are read as the station reads numbers.
TEST_F(ProgramCardTest, TheCardTheFormAndTheFilesAgreeOnNumberAndDuration) {
    struct Case {
        std::string number, duration, typed_duration;
        int card_number, card_duration;
        std::string next_number, duration_text;
    } const cases[] = {
        {"999", "030", "", 999, 30, "001", "030"},  // the card gets 999, the next one 001
        {"041", "030", "300", 41, 255, "042", "255"},
        {"041", "030", "255", 41, 255, "042", "255"},
        {"7", "5", "", 7, 5, "008", "5"},  // a short duration keeps its text
        {"7", "0005", "", 7, 5, "008", "0005"},
        {"12.6", "12.5", "", 13, 12, "014", "012"},  // to the nearest, halves to even
        {"abc", "x", "", 0, 0, "001", "000"},        // no number at all is 0
        {"", "", "", 0, 0, "001", "000"},
        {"-5", "-1", "", 0, 0, "001", "000"},
        {"1500", "1E3", "", 999, 255, "001", "255"},
        {"42 cartes", "030s", "", 42, 30, "043", "030"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("number \"" + c.number + "\", duration \"" + c.duration + "\", typed \"" +
                     c.typed_duration + "\"");
        ui.form_values.card_number = c.number;
        ui.form_values.unit_duration = c.duration;
        line.reader().choose_card(1);
        start();
        fill_form("2", "1234", "1234");
        session->press(key::enter);
        session->type(c.typed_duration);
        session->press(key::enter);
        session->press(key::enter);
        EXPECT_EQ(card(1).card_number, c.card_number);
        EXPECT_EQ(card(1).unit_duration, c.card_duration);
        EXPECT_EQ(ui.form_values.card_number, c.next_number);
        EXPECT_TRUE(row_is(screen(), 13, "│  " + c.duration_text + "s  x 64  │", 40));
        EXPECT_EQ(site_file(), site_file_bytes(c.next_number, c.duration_text, "1234"));
        EXPECT_EQ(log_lines().back().substr(28),
                  " N°:"_cp + c.next_number + "    Unité:"_cp + c.duration_text + "s");
        session->press(key::esc);
        ASSERT_TRUE(session->ended());
    }
}

TEST_F(ProgramCardTest, ValidatingWithoutCodesBeepsAndReturnsToTheMissingField) {
    start();
    session->press("2");
    validate_rest_of_form();  // fields 1 and 2 were passed with Enter too
    session->press(key::enter);
    session->press(key::enter);
    EXPECT_EQ(beeps(), 1);
    EXPECT_TRUE(box_is_active(7, 20));  // the old code
    EXPECT_EQ(ui.form_values.card_number, "043");

    session->type("1234");
    for (int i = 0; i < 5; ++i) session->press(key::enter);
    EXPECT_EQ(beeps(), 2);
    EXPECT_TRUE(box_is_active(7, 40));  // the new code
    EXPECT_FALSE(box_is_active(7, 20));

    // Each validation left its line and its number, and nothing went to the reader.
    EXPECT_EQ(line.written(), "");
    EXPECT_EQ(site_file(), site_file_bytes("044", "030", "1234"));
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(28), " N°:043    Unité:030s"_cp);
    EXPECT_EQ(lines[1].substr(28), " N°:044    Unité:030s"_cp);
}

// The installation's lock held through another open file description, as another station or a
// tool of this PC holds it.
struct OtherHolder {
    explicit OtherHolder(const std::filesystem::path& home)
        : file(::open((home / DirectoryLock::lock_file_name).c_str(), O_RDWR | O_CREAT, 0666)) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(file.get(), F_OFD_SETLK, &whole) != 0) throw std::runtime_error("not locked");
    }
    FileDescriptor file;
};

// Every cell of the screen, to compare it whole with another moment's.
std::vector<Cell> cells_of(const Screen& screen) {
    std::vector<Cell> cells;
    for (int row = 1; row <= Screen::rows; ++row)
        for (int column = 1; column <= Screen::columns; ++column)
            cells.push_back(screen.cell(row, column));
    return cells;
}

const std::string lock_wait_notice =
    " Fichiers du site occupés (autre station ou serveur): patienter, ou Echap";

// The validation waits for the site's files while another holds them: silent for a second, then
// told on the help row; Esc gives it up with nothing recorded and the form as it was.
TEST_F(ProgramCardTest, AWaitForTheSiteFilesIsToldAndEscGivesTheValidationUp) {
    auto other = std::make_optional<OtherHolder>(home.path());
    start();
    fill_form("2", "1234", "1234");
    session->press(key::enter);  // number
    session->press(key::enter);  // duration
    const std::vector<Cell> form = cells_of(screen());
    const double validated_at = platform.monotonic_seconds();
    session->press(key::enter);  // button
    EXPECT_TRUE(rows_are(screen(), legend, 25, "{h:" + lock_wait_notice + "       }"));
    // Told after a silent second.
    EXPECT_GE(platform.monotonic_seconds() - validated_at, 1.0);
    EXPECT_LT(platform.monotonic_seconds() - validated_at, 1.2);
    ASSERT_FALSE(platform.logged_errors().empty());
    EXPECT_NE(platform.logged_errors().back().find("waiting for the lock of the installation "
                                                   "directory " +
                                                   home.path().string()),
              std::string::npos)
        << platform.logged_errors().back();

    session->type("x");  // does nothing meanwhile
    session->press(key::esc);
    EXPECT_TRUE(cells_of(screen()) == form) << "the form as it was, help row included";
    EXPECT_EQ(ui.form_values.card_number, "042");
    EXPECT_EQ(site_file(), site_file_bytes("042", "030", "1234"));
    EXPECT_FALSE(log_exists());
    EXPECT_EQ(line.written(), "");
    EXPECT_FALSE(std::filesystem::exists(home.path() / pending_validation_name));

    // Validated again once the lock is free, it is recorded and the card written.
    other.reset();
    session->press(key::enter);
    EXPECT_EQ(card(0).card_number, 42);
    EXPECT_EQ(site_file(), site_file_bytes("043", "030", "1234"));
    EXPECT_EQ(log_lines().size(), 1u);
}

// A lock let go during the wait: the validation goes on by itself, the help row back as it was.
TEST_F(ProgramCardTest, AValidationGoesOnOnceTheSiteFilesAreFree) {
    auto other = std::make_optional<OtherHolder>(home.path());
    start();
    line.reader().set_automatic_slot(false);
    fill_form("2", "1234", "1234");
    validate_rest_of_form();
    session->pass(5);
    EXPECT_TRUE(rows_are(screen(), legend, 25, "{h:" + lock_wait_notice + "       }"));
    other.reset();
    session->pass(0.1);
    EXPECT_TRUE(row_is(screen(), 11, "│ Insérer la carte dans le lecteur │", 23));
    EXPECT_FALSE(row_is(screen(), 25, lock_wait_notice, 1));
    EXPECT_EQ(site_file(), site_file_bytes("043", "030", "1234"));
    EXPECT_EQ(log_lines().size(), 1u);
    EXPECT_NE(platform.logged_errors().back().find("took "), std::string::npos);
}

// A second station on the fixture's installation directory, with its reader, its form and its
// program card running, as start-up leaves it.
struct SecondStation {
    explicit SecondStation(const std::filesystem::path& home) : platform(home) {
        platform.enter_installation_directory();
        line.open(2);
        ui.form_values.old_code = ui.form_values.new_code = "????";
        ui.form_values.card_number = site_state.number_seen =
            read_site_file(platform).next_card_number();
        ui.form_values.unit_duration = "030";
        session =
            std::make_unique<Session>(platform, [this] { program_card(link, ledger, site_state); });
    }
    ~SecondStation() { session.reset(); }

    FakePlatform platform;
    SimulatedReaderLine line{platform, testing::test_deck()};
    Ui ui{platform};
    ReaderLink link{ui, line};
    Ledger ledger{platform, link, platform.station_identity()};
    SiteFileState site_state;
    std::unique_ptr<Session> session;
};

// The form validated from the old code as it stands.
void validate_form(Session& session) {
    for (int field = 1; field <= 5; ++field) session.press(key::enter);
}

// The number of each log line, the one after its card's.
std::vector<std::string> logged_numbers(const std::vector<std::string>& log) {
    std::vector<std::string> numbers;
    for (const std::string& line : log) numbers.push_back(line.substr(32, 3));
    return numbers;
}

// Two stations on one installation, each with its own reader, validating in turn: each takes
// up the numbers the other gave, so that no number is given twice.
TEST_F(ProgramCardTest, TwoStationsValidatingInTurnGiveEveryNumberOnce) {
    SecondStation other(home.path());
    start();
    session->press("2");
    other.session->press("2");
    for (int i = 0; i < 30; ++i) {
        validate_form(*session);
        validate_form(*other.session);
    }
    std::vector<std::string> expected;
    for (int number = 43; number <= 102; ++number) expected.push_back(three_digits(number));
    EXPECT_EQ(logged_numbers(log_lines()), expected);
    EXPECT_EQ(site_file(), site_file_bytes("102", "030", "1234"));
    // Each form shows the number after the last card it numbered.
    EXPECT_TRUE(row_is(screen(), 13, "│     101      │", 20));
    EXPECT_TRUE(row_is(other.ui.screen, 13, "│     102      │", 20));

    // A card programmed now gets the number the other station left.
    session->type("1234");
    session->press(key::enter);
    session->type("1234");
    session->press(key::enter);
    validate_rest_of_form();
    EXPECT_EQ(card(0).card_number, 102);
}

// The number the operator types is the card's, whatever the other stations gave; the counter
// they moved does not go back, and the next number is still given once.
TEST_F(ProgramCardTest, ATypedNumberIsTheCardsAndNeverTakesTheCounterBack) {
    SecondStation other(home.path());
    other.session->press("2");
    for (int i = 0; i < 3; ++i) validate_form(*other.session);  // 042 to 044
    start();
    line.reader().choose_card(1);
    fill_form("2", "1234", "1234");
    session->type("10");
    session->press(key::enter);
    validate_rest_of_form();
    EXPECT_EQ(card(1).card_number, 10);
    EXPECT_EQ(site_file(), site_file_bytes("045", "030", "1234"));
    EXPECT_EQ(ui.form_values.card_number, "045");

    validate_form(*other.session);  // the counter's own next number
    validate_form(*session);        // the next card, with the codes as they stand
    EXPECT_EQ(card(1).card_number, 46);
    EXPECT_EQ(logged_numbers(log_lines()),
              (std::vector<std::string>{"043", "044", "045", "011", "046", "047"}));
}

TEST_F(ProgramCardTest, TheTypeChoiceTakesOneTwoOrEsc) {
    start();
    session->press("3");
    session->press("a");
    session->press(key::enter);
    EXPECT_EQ(sounds_like(tone(110, 1)), 3);
    EXPECT_FALSE(session->ended());
    session->press(key::esc);
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(line.written(), "");
    EXPECT_EQ(site_file(), site_file_bytes("042", "030", "1234"));
}

TEST_F(ProgramCardTest, ACardOfAnotherSiteGetsTheMismatchBoxAndEndsTheOperation) {
    line.reader().set_automatic_slot(false);
    line.reader().choose_card(4);
    start();
    fill_form("2", "1234", "1234");
    validate_rest_of_form();
    line.reader().insert_card(line.now());
    session->settle();
    session->pass(6.5);  // "FE" is all the reader says
    EXPECT_TRUE(row_is(screen(), 10, "│      ATTENTION LE CODE CARTE      │", 22));
    EXPECT_TRUE(row_is(screen(), 11, "│ NE CORRESPOND PAS A VOTRE LECTEUR │", 22));
    EXPECT_EQ(sounds_like(tone(550, 1)), 1);
    EXPECT_FALSE(session->ended());
    line.reader().remove_card(line.now());
    session->settle();
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(card(4).card_number, 7);  // untouched
    EXPECT_EQ(site_file(), site_file_bytes("043", "030", "1234"));
    EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(ProgramCardTest, EscWhileTheReaderIsSlowToEchoCountsAsAccepted) {
    line.reader().choose_card(1);
    start();
    fill_form("2", "1234", "5678");
    line.reader().set_fault(ReaderFault::slow_echo, true, line.now());
    validate_rest_of_form();
    for (int i = 0; i < 15; ++i) {
        EXPECT_TRUE(row_is(screen(), 11, "│ ATTENTE REPONSE DU LECTEUR │", 26)) << "byte " << i;
        session->press(key::esc);
    }
    EXPECT_EQ(line.written().size(), 15u);
    EXPECT_EQ(hex_bytes(line.written()),
              hex_bytes(programming_sequence({0x12, 0x34, 0x56 ^ 0x96, 0x78 ^ 0x69, 30, 0x45, 0x00,
                                              0x42, 0xCB, 0x00, 0x56, 0x78, 0xFF})));
    // The late echoes are dropped at the insert prompt; the card is written.
    session->pass(30);
    EXPECT_EQ(card(1).code, 0x5678);
    EXPECT_TRUE(box_is_active(7, 20));
    EXPECT_FALSE(session->ended());
}

TEST_F(ProgramCardTest, AReaderThatFailsDuringTheBlockGetsTheDialogueProblemBox) {
    struct Case {
        const char* what;
        ReaderFault fault;
        int escs;  // echo waits the operator cuts short before the reader fails
        std::size_t sent;
    } const cases[] = {
        {"wrong echo", ReaderFault::wrong_echo, 0, 1},
        {"silent", ReaderFault::silent, 0, 1},
        {"stops in the block", ReaderFault::slow_echo, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        line.reader().set_fault(c.fault, true, line.now());
        line.clear_written();
        start();
        fill_form("2", "1234", "5678");
        validate_rest_of_form();
        for (int i = 0; i < c.escs; ++i) session->press(key::esc);
        session->pass(10.5);
        EXPECT_TRUE(row_is(screen(), 11, "│ PROBLEME DE DIALOGUE AVEC LE LECTEUR │", 21));
        EXPECT_EQ(line.written().size(), c.sent);
        EXPECT_FALSE(session->ended());
        session->press("x");
        EXPECT_TRUE(session->ended());
        line.reader().set_fault(c.fault, false, line.now());
        session->pass(20);  // late echoes, if any, go to nobody
        flush_reader_input(link);
    }
    // The files took every validation although no card was written.
    EXPECT_EQ(site_file(), site_file_bytes("045", "030", "1234"));
    EXPECT_EQ(log_lines().size(), 3u);
}

TEST_F(ProgramCardTest, EscAtTheInsertPromptAndThenDuringTheWaitLeaves) {
    line.reader().set_automatic_slot(false);
    start();
    fill_form("2", "1234", "1234");
    validate_rest_of_form();
    session->press(key::esc);  // the insert prompt
    session->pass(13);         // nothing comes: the station keeps waiting
    EXPECT_FALSE(session->ended());
    session->press(key::esc);
    EXPECT_TRUE(session->ended());
}

TEST_F(ProgramCardTest, ACardInsertedAfterEscAtThePromptGetsItsOwnAnswer) {
    // The reader's "C" then comes after the prompt has gone, ahead of the answer.
    struct Case {
        std::size_t card;
        const char* box;
    } const cases[] = {{1, "│  PROGRAMMATION EFFECTUER  │"},
                       {4, "│      ATTENTION LE CODE CARTE      │"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        line.reader().set_automatic_slot(false);
        line.reader().choose_card(c.card);
        start();
        fill_form("2", "1234", "1234");
        validate_rest_of_form();
        session->press(key::esc);  // the insert prompt
        line.reader().insert_card(line.now());
        session->settle();
        session->pass(6.5);
        EXPECT_TRUE(screen_shows(screen(), c.box));
        line.reader().remove_card(line.now());
        session->settle();
        session->pass(1);
        flush_reader_input(link);
    }
}

// A line whose far end the test plays by hand, for replies the simulated reader never gives.
class HandPlayedLine : public SerialLine, public InputSource {
  public:
    explicit HandPlayedLine(Platform& platform) : platform_(platform) {
        platform.add_source(*this);
    }
    ~HandPlayedLine() override { platform_.remove_source(*this); }
    void open(int) override {}
    void close() override {}
    bool is_open() const override { return true; }
    void write(std::string_view bytes) override { written += bytes; }
    std::size_t waiting() override { return buffer.waiting(); }
    std::string read(std::size_t count) override {
        if (buffer.waiting() < count) throw std::logic_error("read past what the reader sent");
        return buffer.take(count);
    }
    // What the reader sends arrives at once.
    void send(std::string_view bytes) { arriving += bytes; }
    std::optional<double> next_event_at() const override {
        return arriving.empty() ? std::nullopt : std::optional<double>(0.0);
    }
    void pump() override {
        buffer.take_in(arriving);
        arriving.clear();
    }

    ReceiveBuffer buffer;
    std::string arriving, written;

  private:
    Platform& platform_;
};

struct ProgrammingResultTest : ::testing::Test {
    FakePlatform platform{"/tmp"};
    HandPlayedLine hand{platform};
    Ui ui{platform};
    ReaderLink link{ui, hand};
    ProgrammingResult result{};
    std::unique_ptr<Session> session;

    void start(KeyAfterMismatch key_after) {
        session = std::make_unique<Session>(platform, [this, key_after] {
            result = await_programming_result(link, protocol::programming_reply_length, key_after);
        });
    }
    void reader_sends(std::string_view bytes) {
        hand.send(bytes);
        session->settle();
    }
    ~ProgrammingResultTest() override { session.reset(); }
};

TEST_F(ProgrammingResultTest, TheLastTwoReplyBytesAreAwaitedInTheUsualWaits) {
    start(KeyAfterMismatch::no);
    reader_sends("C" + std::string(22, 'r'));
    session->pass(20);
    EXPECT_FALSE(session->ended());
    EXPECT_FALSE(screen_shows(ui.screen, "PROGRAMMATION EFFECTUER"));
    reader_sends("OK");
    EXPECT_TRUE(screen_shows(ui.screen, "  PROGRAMMATION EFFECTUER  "));
    EXPECT_EQ(hand.buffer.waiting(), 0u);
    reader_sends("I");
    ASSERT_TRUE(session->ended());
    EXPECT_EQ(result, ProgrammingResult::done);
}

TEST_F(ProgrammingResultTest, EscWhileTheReplyIsIncompleteLeaves) {
    start(KeyAfterMismatch::no);
    reader_sends("C" + std::string(23, 'r'));
    session->press(key::esc);
    ASSERT_TRUE(session->ended());
    EXPECT_EQ(result, ProgrammingResult::left);
    EXPECT_FALSE(screen_shows(ui.screen, "PROGRAMMATION EFFECTUER"));
}

TEST_F(ProgrammingResultTest, OnlyExactlyFEIsARefusal) {
    start(KeyAfterMismatch::yes);
    reader_sends("CFX");  // two bytes, but not the refusal: dropped
    session->pass(6.5);
    EXPECT_FALSE(screen_shows(ui.screen, "ATTENTION LE CODE CARTE"));
    EXPECT_EQ(hand.buffer.waiting(), 0u);
    reader_sends("FE");
    session->pass(6.5);
    EXPECT_TRUE(screen_shows(ui.screen, "      ATTENTION LE CODE CARTE      "));
    reader_sends("I");  // the card is out; a key is still awaited
    EXPECT_FALSE(session->ended());
    session->press("x");
    ASSERT_TRUE(session->ended());
    EXPECT_EQ(result, ProgrammingResult::code_mismatch);
}

}  // namespace
}  // namespace station
