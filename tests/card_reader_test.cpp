#include "sim/card_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "card/system_settings.h"
#include "tests/harness/cards.h"

namespace station {
namespace {

using testing::blank_card;
using testing::client_card;
using testing::deck_of;
constexpr std::uint16_t reader_code = testing::deck_reader_code;

std::string program_block(CardType type = CardType::client, std::string_view new_code = "5678") {
    const ProgrammingBlock block =
        build_programming_block("1234", {.code = card_code_value(new_code),
                                         .unit_duration = 60,
                                         .type_byte = type_byte_of(type),
                                         .card_number = 7,
                                         .month = 11,
                                         .year = 2024});
    return std::string(block.bytes.begin(), block.bytes.end());
}

// Runs a reader on a virtual clock: what it sends while time passes.
class ReaderTest : public ::testing::Test {
  protected:
    void make_reader(std::vector<CardFields> cards,
                     const std::function<void(ReaderOptions&)>& change = {}) {
        ReaderOptions options;
        options.card_code = reader_code;
        if (change) change(options);
        reader_.emplace(deck_of(std::move(cards)), options);
    }
    void SetUp() override { make_reader({client_card()}); }

    CardReader& reader() { return *reader_; }

    // Everything the reader sends in the next `seconds`, taking each byte at its time.
    std::string run_for(double seconds) {
        const double until = now_ + seconds;
        std::string bytes;
        for (auto next = reader().next_output_at(); next && *next <= until;
             next = reader().next_output_at()) {
            now_ = std::max(now_, *next);
            last_byte_at_ = now_;
            bytes += reader().take_output(now_);
        }
        now_ = until;
        return bytes;
    }

    std::string exchange(std::string_view bytes, double seconds = 3) {
        reader().receive(bytes, now_);
        return run_for(seconds);
    }

    const CardFields& card(std::size_t index = 0) { return reader().deck().cards[index].fields; }

    std::optional<CardReader> reader_;
    double now_ = 100;
    double last_byte_at_ = 0;
};

std::string read_answer(const CardFields& card) {
    std::string image = masked_image_bytes(encode_card_image(card));
    unsigned sum = 0;
    for (char c : image) sum += static_cast<std::uint8_t>(c);
    return image + static_cast<char>(sum & 0xFF);
}

TEST_F(ReaderTest, IdentifiesItselfAfterTheEcho) {
    EXPECT_EQ(exchange("R"), "RI1");
    make_reader({}, [](ReaderOptions& o) { o.identification = "V7"; });
    EXPECT_EQ(exchange("R"), "RV7");
}

TEST_F(ReaderTest, ReadSendsTheMaskedImageAndACheckByteThenReportsRemoval) {
    const std::string answer = exchange("L", 1.2);
    ASSERT_EQ(answer, "LC" + read_answer(client_card()));
    CardImage image;
    for (int i = 0; i < 22; ++i)
        image.bytes[i] = static_cast<std::uint8_t>(answer[2 + i] ^ settings::image_mask);
    const CardContents contents = decode_card_image(image);
    EXPECT_EQ(contents.card_number, 42);
    EXPECT_EQ(contents.units_left, 4);
    EXPECT_EQ(extract_card_code(image), "1234");
    EXPECT_EQ(reader().card_in_slot(), std::optional<std::size_t>(0));

    EXPECT_EQ(run_for(2), "I");
    EXPECT_FALSE(reader().card_in_slot());
    EXPECT_EQ(run_for(60), "");
}

TEST_F(ReaderTest, ProgrammingEchoesEveryByteThenWritesTheCard) {
    const std::string block = program_block(CardType::master);
    EXPECT_EQ(exchange("P", 0.1), "P");
    for (char byte : block) EXPECT_EQ(exchange(std::string(1, byte), 0.1), std::string(1, byte));
    const std::string result = exchange("O", 1.2);
    ASSERT_EQ(result.substr(0, 2), "OC");
    EXPECT_EQ(result.size(), 2u + 24u);
    EXPECT_EQ(result.substr(result.size() - 2), "OK");

    const CardFields& written = card();
    EXPECT_EQ(written.type_byte, master_type_byte);
    EXPECT_EQ(written.code, 0x5678);
    EXPECT_EQ(written.card_number, 7);
    EXPECT_EQ(written.unit_duration, 60);
    EXPECT_EQ(written.month, 11);
    EXPECT_EQ(written.year, 2024 - 16);
    EXPECT_EQ(written.error_bits, 0xF);
    EXPECT_EQ(written.usage_bits, 0x0Fu);  // writing leaves the units alone
    EXPECT_EQ(written.manufacturer, 0x0A1B);
    EXPECT_EQ(result.substr(2, 22), masked_image_bytes(encode_card_image(written)));
    EXPECT_TRUE(reader().take_deck_changed());
    EXPECT_FALSE(reader().take_deck_changed());
    EXPECT_EQ(run_for(2), "I");
}

TEST_F(ReaderTest, WhichCardsItWrites) {
    struct Case {
        const char* what;
        CardFields card;
        bool written;
    };
    const Case cases[] = {
        {"a card of its own code", client_card(), true},
        {"a master card of another code",
         [] {
             CardFields c = client_card(0x4321);
             c.type_byte = master_type_byte;
             return c;
         }(),
         false},
        {"a client card of another code", client_card(0x1235), false},
        {"a blank card, whatever code it holds", blank_card(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_reader({c.card});
        const std::string answer = exchange("P" + program_block() + "O", 1.2);
        const std::string echoes = "P" + program_block() + "O";
        ASSERT_EQ(answer.substr(0, echoes.size() + 1), echoes + "C");
        const std::string result = answer.substr(echoes.size() + 1);
        if (c.written) {
            EXPECT_EQ(result.size(), 24u);
            EXPECT_EQ(card().code, 0x5678);
        } else {
            EXPECT_EQ(result, "FE");
            EXPECT_EQ(card().code, c.card.code);
            EXPECT_FALSE(reader().take_deck_changed());
            // Nothing more while the station waits out its 6 s; the card comes out later.
            EXPECT_EQ(run_for(6.5), "");
            EXPECT_EQ(run_for(2), "I");
        }
    }
}

TEST_F(ReaderTest, RechargeAnswers) {
    struct Case {
        const char* what;
        CardFields card;
        bool fault;
        std::string result;
    };
    const Case cases[] = {
        {"its own card", client_card(), false, "OK"},
        {"a recharge fault", client_card(), true, "FP"},
        {"a blank card", blank_card(), false, "FV"},
        {"a card of another code", client_card(0x9999), false, "FC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_reader({c.card});
        reader().set_fault(ReaderFault::recharge_failure, c.fault, now_);
        EXPECT_EQ(exchange("U", 1.2), "UC" + c.result);
        EXPECT_EQ(card().usage_bits, c.result == "OK" ? ~0ULL : c.card.usage_bits);
        EXPECT_EQ(reader().take_deck_changed(), c.result == "OK");
        EXPECT_EQ(run_for(2), "I");
    }
}

TEST_F(ReaderTest, CardCommandEchoCanBeTurnedOff) {
    make_reader({client_card()}, [](ReaderOptions& o) { o.echo_card_commands = false; });
    EXPECT_EQ(exchange("U", 1.2), "COK");
}

TEST_F(ReaderTest, ManualSlotWaitsForTheOperator) {
    make_reader({client_card(), blank_card()}, [](ReaderOptions& o) { o.automatic_slot = false; });
    EXPECT_EQ(exchange("L", 30), "L");
    ASSERT_TRUE(reader().choose_card(1));
    reader().insert_card(now_);
    EXPECT_EQ(run_for(1), "C" + read_answer(blank_card()));
    EXPECT_EQ(run_for(30), "");
    reader().remove_card(now_);
    EXPECT_EQ(run_for(1), "I");

    // A card put in before the command is reported at once; taking out a card that no command
    // used is not reported.
    reader().insert_card(now_);
    EXPECT_EQ(exchange("U", 1), "UCFV");
    reader().remove_card(now_);
    EXPECT_EQ(run_for(1), "I");
    reader().insert_card(now_);
    reader().remove_card(now_);
    EXPECT_EQ(run_for(1), "");
    EXPECT_FALSE(reader().choose_card(2));
}

TEST_F(ReaderTest, NextCommandUsesACardStillInTheSlot) {
    EXPECT_EQ(exchange("L", 0.6).size(), 2u + 23u);  // the card has not come out yet
    EXPECT_EQ(exchange("U", 0.5), "UCOK");
    EXPECT_EQ(run_for(2), "I");
}

TEST_F(ReaderTest, PowerOffSilencesItAndPowerOnSendsThePowerUpBytes) {
    reader().switch_off(now_);
    EXPECT_FALSE(reader().is_on());
    EXPECT_EQ(exchange("R"), "");
    EXPECT_EQ(exchange("L"), "");
    reader().switch_on(now_);
    EXPECT_EQ(run_for(1), "PRET");
    EXPECT_EQ(exchange("R"), "RI1");
}

TEST_F(ReaderTest, SwitchingOffDropsAnAnswerUnderWay) {
    reader().receive("L", now_);
    run_for(0.1);
    reader().switch_off(now_);
    reader().switch_on(now_);
    EXPECT_EQ(run_for(5), "PRET");
}

TEST_F(ReaderTest, Faults) {
    struct Case {
        ReaderFault fault;
        std::string sent;
        std::string answer;
    };
    const std::string image = read_answer(client_card());
    const Case cases[] = {
        {ReaderFault::silent, "R", ""},
        {ReaderFault::silent, "L", ""},
        {ReaderFault::wrong_echo, "R", "rI1"},
        {ReaderFault::wrong_echo, "P", "p"},
        {ReaderFault::no_identification, "R", "R"},
        {ReaderFault::short_image, "L", "LC" + image.substr(0, 22)},
        {ReaderFault::recharge_failure, "U", "UCFP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(reader_fault_name(c.fault)) + " " + c.sent);
        make_reader({client_card()});
        reader().set_fault(c.fault, true, now_);
        EXPECT_TRUE(reader().has_fault(c.fault));
        EXPECT_EQ(exchange(c.sent, 1.2), c.answer);
        reader().set_fault(c.fault, false, now_);
        run_for(10);
        EXPECT_EQ(exchange("R"), "RI1");
    }
}

// From the moment the fault is set nothing comes: not the rest of an answer under way, not the
// card reports, not noise.
TEST_F(ReaderTest, SilentReaderSendsNothingMoreAtAll) {
    reader().receive("RL", now_);
    reader().set_fault(ReaderFault::silent, true, now_);
    reader().set_fault(ReaderFault::noise, true, now_);
    EXPECT_EQ(run_for(10), "");
    reader().send_noise(5, now_);
    EXPECT_EQ(run_for(1), "");
    reader().set_fault(ReaderFault::silent, false, now_);
    reader().set_fault(ReaderFault::noise, false, now_);
    EXPECT_EQ(exchange("R"), "RI1");
}

TEST_F(ReaderTest, SlowEchoComesAfterTheStationsTimeLimit) {
    reader().set_fault(ReaderFault::slow_echo, true, now_);
    EXPECT_EQ(exchange("R", 10), "");
    EXPECT_EQ(run_for(1.5), "RI1");
}

TEST_F(ReaderTest, NoiseKeepsComingAndIsNeverACardReport) {
    reader().set_fault(ReaderFault::noise, true, now_);
    const std::string noise = run_for(70);
    EXPECT_GE(noise.size(), 90u);
    EXPECT_EQ(noise.find_first_of("CI"), std::string::npos);
    reader().set_fault(ReaderFault::noise, false, now_);
    EXPECT_FALSE(reader().next_output_at());

    reader().send_noise(5, now_);
    EXPECT_EQ(run_for(1).size(), 5u);
}

TEST_F(ReaderTest, BurstOverflowsTheStationsBuffer) {
    reader().send_burst(now_);
    EXPECT_GT(run_for(1).size(), 32767u);
}

TEST_F(ReaderTest, WirePacingSpacesBytesAtTheLineRate) {
    make_reader({client_card()}, [](ReaderOptions& o) { o.wire_pacing = true; });
    reader().receive("L", now_);
    const double sent_at = now_;
    const std::string answer = run_for(0.5 + 0.01 + 0.5);
    EXPECT_EQ(answer.size(), 25u);
    // "L" after the echo delay; "C" and 23 bytes follow the card going in, a byte time apart.
    EXPECT_NEAR(last_byte_at_ - sent_at, 0.01 + 0.5 + 23 * protocol::byte_seconds, 1e-9);
}

TEST_F(ReaderTest, GarbageIsLoggedAndServingGoesOn) {
    EXPECT_EQ(exchange("\x01Zz\xFF"), "");
    EXPECT_EQ(exchange("O"), "O");
    EXPECT_EQ(exchange("R"), "RI1");
    bool logged = false;
    for (const ReaderLogEntry& entry : reader().take_log())
        if (entry.text.find("<01>") != std::string::npos) logged = true;
    EXPECT_TRUE(logged);
}

TEST_F(ReaderTest, ABlockCutShortIsDropped) {
    EXPECT_EQ(exchange("P\x12\x34"), "P\x12\x34");
    run_for(10);
    EXPECT_EQ(exchange("R"), "RI1");
    EXPECT_EQ(card().code, reader_code);
}

TEST_F(ReaderTest, ABlockNotClosedByOIsDroppedAndTheByteTakenAsACommand) {
    EXPECT_EQ(exchange("P" + program_block(), 0.5).size(), 14u);
    EXPECT_EQ(exchange("R"), "RI1");
    EXPECT_EQ(exchange("O"), "O");
    EXPECT_FALSE(reader().take_deck_changed());
}

TEST_F(ReaderTest, ACommandWaitingForACardGivesWayToTheNext) {
    make_reader({client_card()}, [](ReaderOptions& o) { o.automatic_slot = false; });
    EXPECT_EQ(exchange("L"), "L");
    EXPECT_EQ(exchange("U"), "U");
    reader().insert_card(now_);
    EXPECT_EQ(run_for(1), "COK");
}

TEST(PrintableBytes, ShowsControlBytesInHex) {
    EXPECT_EQ(printable_bytes("R\x01<\xE9"), "R<01><3C><E9>");
}

}  // namespace
}  // namespace station
