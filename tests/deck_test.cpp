#include "sim/deck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace station {
namespace {

const char* const sample_deck =
    "# the cards of the training room\n"
    "\n"
    "type=CLIENT code=1234 number=042 duration=005 date=03-2003 error_bits=F units=64 "
    "manufacturer=0A1B  # Mme Martin\n"
    "type=master code=00ff number=1 date=12-2014 error_bits=0 units=0\n"
    "# a card with scattered units\n"
    "type=0x41 usage=8000000000000001 date=00-1999\n"
    "# end\n";

TEST(Deck, ParsesEveryField) {
    const Deck deck = parse_deck(sample_deck);
    ASSERT_EQ(deck.cards.size(), 3u);
    const CardFields& first = deck.cards[0].fields;
    EXPECT_EQ(first.type_byte, client_type_byte);
    EXPECT_EQ(first.code, 0x1234);
    EXPECT_EQ(first.card_number, 42);
    EXPECT_EQ(first.unit_duration, 5);
    EXPECT_EQ(first.month, 3);
    EXPECT_EQ(first.year, 2003);
    EXPECT_EQ(first.error_bits, 0xF);
    EXPECT_EQ(first.usage_bits, ~0ULL);
    EXPECT_EQ(first.manufacturer, 0x0A1B);
    EXPECT_EQ(deck.cards[0].note, "Mme Martin");
    EXPECT_EQ(deck.cards[0].lines_before.size(), 2u);

    const CardFields& second = deck.cards[1].fields;
    EXPECT_EQ(second.type_byte, master_type_byte);
    EXPECT_EQ(second.code, 0x00FF);
    EXPECT_EQ(second.unit_duration, 0);
    EXPECT_EQ(second.usage_bits, 0u);
    EXPECT_EQ(second.manufacturer, 0);

    EXPECT_EQ(deck.cards[2].fields.type_byte, 0x41);
    EXPECT_EQ(deck.cards[2].fields.usage_bits, 0x8000000000000001ULL);
    EXPECT_EQ(deck.closing_lines, std::vector<std::string>{"# end"});
}

TEST(Deck, UnitsAreTheLastUsageBits) {
    EXPECT_EQ(parse_deck("type=CLIENT units=10").cards[0].fields.usage_bits, 0x3FFu);
    EXPECT_EQ(parse_deck("type=CLIENT units=0").cards[0].fields.usage_bits, 0u);
    EXPECT_EQ(parse_deck("type=CLIENT units=64").cards[0].fields.usage_bits, ~0ULL);
}

TEST(Deck, YearsAfter2014AreKeptAsTheCardHoldsThem) {
    EXPECT_EQ(parse_deck("type=CLIENT date=01-2015").cards[0].fields.year, 1999);
    EXPECT_EQ(parse_deck("type=CLIENT date=01-2025").cards[0].fields.year, 2009);
}

TEST(Deck, FormatsBackToWhatItRead) {
    const Deck deck = parse_deck(sample_deck);
    const std::string text = format_deck(deck);
    EXPECT_EQ(text,
              "# the cards of the training room\n"
              "\n"
              "type=CLIENT code=1234 number=042 duration=005 date=03-2003 error_bits=F units=64 "
              "manufacturer=0A1B  # Mme Martin\n"
              "type=MASTER code=00FF number=001 duration=000 date=12-2014 error_bits=0 units=0 "
              "manufacturer=0000\n"
              "# a card with scattered units\n"
              "type=0x41 code=0000 number=000 duration=000 date=00-1999 error_bits=F "
              "usage=8000000000000001 manufacturer=0000\n"
              "# end\n");
    EXPECT_EQ(format_deck(parse_deck(text)), text);
}

TEST(Deck, RefusesBadLinesSayingWhere) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"type=CLIENT number=1000", "line 1: number=1000"},
        {"# c\ntype=CLIENT duration=256", "line 2: duration=256"},
        {"type=CLIENT code=12345", "code=12345"},
        {"type=CLIENT code=12G4", "code=12G4"},
        {"type=CLIENT date=16-2000", "date=16-2000"},
        {"type=CLIENT date=01-1998", "date=01-1998"},
        {"type=CLIENT date=2000", "date=2000"},
        {"type=CLIENT error_bits=10", "error_bits=10"},
        {"type=CLIENT units=65", "units=65"},
        {"type=CLIENT usage=123", "usage=123"},
        {"type=CLIENT units=3 usage=0000000000000007", "not both"},
        {"type=CARD", "type=CARD"},
        {"type=0x100", "type=0x100"},
        {"code=1234", "needs type="},
        {"type=CLIENT colour=red", "unknown field \"colour\""},
        {"type=CLIENT number", "\"number\" is not key=value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_deck(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const DeckError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Deck, AcceptsCrLfLines) {
    const Deck deck = parse_deck("type=CLIENT number=5\r\n# x\r\n");
    EXPECT_EQ(deck.cards.at(0).fields.card_number, 5);
    EXPECT_EQ(deck.closing_lines, std::vector<std::string>{"# x"});
}

// A comment line that ends in stray carriage returns is saved without them, and so loads back
// as it was saved.
TEST(Deck, CommentLinesLoseEveryTrailingCarriageReturn) {
    const Deck deck = parse_deck("# x\r\r\n\r\r");
    EXPECT_EQ(deck.closing_lines, (std::vector<std::string>{"# x", ""}));
    EXPECT_EQ(parse_deck(format_deck(deck)), deck);
}

class DeckFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = std::filesystem::temp_directory_path() /
                     ("deck_test_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }
    std::filesystem::path directory_;
};

TEST_F(DeckFileTest, SavesAndLoadsLeavingNoTemporaryFile) {
    const auto path = directory_ / "deck.txt";
    const Deck deck = default_deck(0x1234, 6, 2025);
    save_deck(deck, path);
    Deck changed = load_deck(path);
    ASSERT_EQ(changed.cards.size(), deck.cards.size());
    EXPECT_EQ(format_deck(changed), format_deck(deck));

    changed.cards[0].fields.card_number = 999;
    save_deck(changed, path);
    EXPECT_EQ(load_deck(path).cards[0].fields.card_number, 999);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(DeckFileTest, ErrorsNameTheFile) {
    const auto path = directory_ / "bad.txt";
    std::ofstream(path) << "type=CLIENT\ntype=NONE\n";
    try {
        load_deck(path);
        ADD_FAILURE() << "accepted";
    } catch (const DeckError& e) {
        EXPECT_NE(std::string(e.what()).find("bad.txt, line 2"), std::string::npos) << e.what();
    }
    EXPECT_THROW(load_deck(directory_ / "missing.txt"), DeckError);
    EXPECT_THROW(save_deck(Deck{}, directory_ / "no" / "such" / "dir.txt"), DeckError);
}

TEST(Deck, DefaultDeckHoldsTheCardsADemonstrationNeeds) {
    const Deck deck = default_deck(0x1234, 6, 2025);
    int own = 0, foreign = 0, blank = 0, master = 0;
    for (const DeckCard& card : deck.cards) {
        const CardType type = card_type_of(card.fields.type_byte);
        if (type == CardType::unknown)
            ++blank;
        else if (card.fields.code == 0x1234)
            ++own;
        else
            ++foreign;
        if (type == CardType::master) ++master;
    }
    EXPECT_GE(own, 2);
    EXPECT_EQ(foreign, 1);
    EXPECT_EQ(blank, 1);
    EXPECT_EQ(master, 1);
    EXPECT_EQ(format_deck(parse_deck(format_deck(deck))), format_deck(deck));
}

}  // namespace
}  // namespace station
