// Read card against the simulated reader: the card the reader's deck holds comes back on screen
// as the seven-line summary, or as the unknown-card box, and the dialogue-problem box when the
// reader's answer does not come whole.
#include "card/read_card.h"

#include <gtest/gtest.h>

#include "base/cp850.h"
#include "card/card_image.h"
#include "reader/prompts.h"
#include "tests/harness/card_operation_fixture.h"

namespace station {
namespace {

using namespace testing;

const std::vector<Sound> alarm_sounds = {tone(500, 1), tone(550, 1), tone(500, 1), tone(32766, 1)};

struct ReadCardTest : CardOperationTest {
    void start() { CardOperationTest::start(read_card); }
    // The card that goes in next holds `fields`.
    void next_card_holds(const CardFields& fields) {
        line.reader().deck().cards[0].fields = fields;
        line.reader().choose_card(0);
    }
    // Line k (1-7) of the summary box from column 28, with its frame and the blanks that a
    // shorter line leaves before column 51.
    ::testing::AssertionResult summary_line_is(int k, const std::string& text) {
        const std::size_t length = cp850::from_utf8(text).size();
        if (length > 21) return ::testing::AssertionFailure() << "wider than the box: " << text;
        return row_is(screen(), 8 + k, "│" + text + "│" + std::string(21 - length, ' '), 28);
    }
    void by_hand() { line.reader().set_automatic_slot(false); }
    void insert_card() {
        line.reader().insert_card(line.now());
        session->settle();
    }
};

TEST_F(ReadCardTest, AFullClientCardAfterTheReaderNoise) {
    by_hand();
    start();
    EXPECT_TRUE(notice_is(screen(), 10, " Insérer la carte dans le lecteur "));
    line.reader().send_noise(4, line.now());  // the echo of "L" went the same way
    session->settle();
    EXPECT_FALSE(session->ended());

    insert_card();
    EXPECT_TRUE(screen_is(screen(), legend, R"(
{b:▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒<  LECTURE  >▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒}






                           {b:┌─────────────────────┐}
                           {b:│ FABRICANT: ..&H0A1B │}
                           {b:│ UTILISATEUR: CLIENT │}
                           {b:│ N° CARTE: ......001 │}
                           {b:│ DUREE:    060s x 64 │}
                           {b:│ DATE:     Mar  2009 │}
                           {b:│ ERREUR:.......... 0 │}
                           {b:│ IL RESTE  64 Unités │}
                           {b:└─────────────────────┘}








{h: Aide:  Visualise le contenu de la carte )"));
    EXPECT_TRUE(platform.sounds().empty());
    EXPECT_EQ(line.written(), "L");

    session->press("x");
    EXPECT_TRUE(notice_is(screen(), 10, " Enlever la carte du lecteur "));
    EXPECT_TRUE(row_is(screen(), 25, " Aide:  Le lecteur passe en mode autonome "));
    line.reader().remove_card(line.now());
    session->settle();
    EXPECT_TRUE(session->ended());
    EXPECT_TRUE(work_area_is_blank(screen()));
    EXPECT_EQ(line.waiting(), 0u);  // the 23rd byte was taken with the image
}

TEST_F(ReadCardTest, TheTwentyThirdByteGoesWithTheImage) {
    // The simulated reader's 23rd byte is the low byte of the sum of the 22 it sent: pick the
    // manufacturer that makes it an "I", which the remove prompt would take for the card out.
    CardFields fields = card(0);
    for (fields.manufacturer = 0; fields.manufacturer < 256; ++fields.manufacturer) {
        unsigned sum = 0;
        for (char byte : masked_image_bytes(encode_card_image(fields)))
            sum += static_cast<std::uint8_t>(byte);
        if ((sum & 0xFF) == 'I') break;
    }
    ASSERT_LT(fields.manufacturer, 256);
    next_card_holds(fields);
    by_hand();
    start();
    insert_card();
    session->press(key::enter);
    EXPECT_FALSE(session->ended());
    EXPECT_TRUE(notice_is(screen(), 10, " Enlever la carte du lecteur "));
    line.reader().remove_card(line.now());
    session->settle();
    EXPECT_TRUE(session->ended());
}

TEST_F(ReadCardTest, SummaryLines) {
    // Each case changes the deck's full client card.
    struct Case {
        const char* name;
        void (*change)(CardFields&);
        std::vector<std::string> lines;
    } cases[] = {
        {"units below 10, one error",
         [](CardFields& c) {
             c.card_number = 2;
             c.unit_duration = 30;
             c.usage_bits = 0x1F;
             c.error_bits = 0xE;
         },
         {" FABRICANT: ..&H0A1B ", " UTILISATEUR: CLIENT ", " N° CARTE: ......002 ",
          " DUREE:    030s x 64 ", " DATE:     Mar  2009 ", " ERREUR:.......... 1 ",
          " IL RESTE . 5 Unités "}},
        {"master 42, 5 s, March 2003",
         [](CardFields& c) {
             c.type_byte = master_type_byte;
             c.manufacturer = 0;
             c.card_number = 42;
             c.unit_duration = 5;
             c.year = 2003;
         },
         {" FABRICANT: ..&H0000 ", " UTILISATEUR: MAITRE ", " N° CARTE: ......042 ",
          " DUREE:    005s x 64 ", " DATE:     Mar  2003 ", " ERREUR:.......... 0 ",
          " IL RESTE  64 Unités "}},
        // Line 5 is three characters shorter: its right border stands in column 47.
        {"month 0, used up, four errors",
         [](CardFields& c) {
             c.manufacturer = 0xFFFF;
             c.card_number = 999;
             c.unit_duration = 255;
             c.month = 0;
             c.year = 2014;
             c.usage_bits = 0;
             c.error_bits = 0;
         },
         {" FABRICANT: ..&HFFFF ", " UTILISATEUR: CLIENT ", " N° CARTE: ......999 ",
          " DUREE:    255s x 64 ", " DATE:       2014 ", " ERREUR:.......... 4 ",
          " IL RESTE . 0 Unités "}},
        {"sixteen years after 1999",
         [](CardFields& c) {
             c.month = 12;
             c.year = 2015;
             c.error_bits = 0x7;
         },
         {" FABRICANT: ..&H0A1B ", " UTILISATEUR: CLIENT ", " N° CARTE: ......001 ",
          " DUREE:    060s x 64 ", " DATE:     Déc  1999 ", " ERREUR:.......... 1 ",
          " IL RESTE  64 Unités "}},
    };
    const CardFields full_client = card(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardFields changed = full_client;
        c.change(changed);
        next_card_holds(changed);
        start();
        EXPECT_TRUE(row_is(screen(), 8, "┌─────────────────────┐", 28));
        for (int k = 1; k <= 7; ++k) EXPECT_TRUE(summary_line_is(k, c.lines[k - 1]));
        EXPECT_TRUE(row_is(screen(), 16, "└─────────────────────┘", 28));
        session->press(key::enter);
        EXPECT_TRUE(session->ended());
    }
}

TEST_F(ReadCardTest, UnknownCardsGetOnlyTheUnknownBox) {
    CardFields blank;  // nothing written: type byte 0, month 0
    CardFields other_type = card(0);
    other_type.type_byte = 0x41;
    CardFields erased = card(0);  // every bit set, the month nibble among them
    erased.type_byte = 0xFF;
    erased.month = 15;
    for (const CardFields& unknown : {blank, other_type, erased}) {
        SCOPED_TRACE(static_cast<int>(unknown.type_byte));
        next_card_holds(unknown);
        platform.clear_sounds();
        start();
        EXPECT_TRUE(notice_is(screen(), 10, " TYPE DE CARTE INCONNU OU VIERGE "));
        for (int row : {8, 9, 13, 16}) EXPECT_TRUE(row_is(screen(), row, std::string(78, ' '), 2));
        EXPECT_EQ(platform.sounds(), alarm_sounds);
        EXPECT_TRUE(
            row_is(screen(), 25,
                   " Aide:  Carte vierge ou mal programmée, utiliser la fonction programme "));
        session->press(key::enter);  // and the card is taken out
        EXPECT_TRUE(session->ended());
    }
}

TEST_F(ReadCardTest, AMonthPastDecemberIsError4) {
    for (int month : {13, 14, 15}) {
        SCOPED_TRACE(month);
        CardFields fields = card(0);
        fields.month = month;
        next_card_holds(fields);
        start();
        EXPECT_TRUE(session->ended());
        EXPECT_EQ(session->escaped(), "station error 4");
    }
}

TEST_F(ReadCardTest, AShortAnswerEndsInTheDialogueProblemBoxAfterTheWait) {
    by_hand();
    line.reader().set_fault(ReaderFault::short_image, true, line.now());
    start();
    insert_card();  // "C" and 22 bytes
    session->pass(5.9);
    EXPECT_FALSE(session->ended());
    EXPECT_TRUE(work_area_is_blank(screen()));
    session->pass(0.2);
    EXPECT_TRUE(notice_is(screen(), 10, " PROBLEME DE DIALOGUE AVEC LE LECTEUR "));
    session->press("x");
    // No remove prompt: the help line still reads the operation's.
    EXPECT_TRUE(session->ended());
    EXPECT_TRUE(row_is(screen(), 25, " Aide:  Visualise le contenu de la carte "));
    EXPECT_TRUE(work_area_is_blank(screen()));
}

TEST_F(ReadCardTest, EscAtTheInsertPromptStillAwaitsTheAnswer) {
    for (bool second_esc : {false, true}) {
        SCOPED_TRACE(second_esc);
        by_hand();
        start();
        session->press(key::esc);
        EXPECT_FALSE(session->ended());
        EXPECT_TRUE(work_area_is_blank(screen()));
        if (second_esc)
            session->press(key::esc);
        else
            session->pass(6.1);
        EXPECT_TRUE(notice_is(screen(), 10, " PROBLEME DE DIALOGUE AVEC LE LECTEUR "));
        session->press(key::enter);
        EXPECT_TRUE(session->ended());
    }
}

TEST_F(ReadCardTest, ACardInsertedAfterEscAtThePromptReadsAsItIs) {
    by_hand();
    start();
    session->press(key::esc);
    insert_card();  // the reader's "C" comes only now, ahead of the answer
    EXPECT_TRUE(summary_line_is(2, " UTILISATEUR: CLIENT "));
    EXPECT_TRUE(summary_line_is(3, " N° CARTE: ......001 "));
    EXPECT_TRUE(summary_line_is(7, " IL RESTE  64 Unités "));
    session->press(key::enter);
    line.reader().remove_card(line.now());
    session->settle();
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(line.waiting(), 0u);
}

TEST_F(ReadCardTest, ACardWrittenThroughTheReaderReadsBackAsWritten) {
    const std::string sequence = write_sequence(build_programming_block("1234", client_card()));
    line.write(sequence);
    platform.sleep(5);  // written, answered and taken out; the answer waits for the flush
    EXPECT_EQ(line.reader().deck().cards[0].fields.card_number, 42);
    start();
    EXPECT_TRUE(summary_line_is(3, " N° CARTE: ......042 "));
    EXPECT_TRUE(summary_line_is(4, " DUREE:    005s x 64 "));
    EXPECT_TRUE(summary_line_is(5, " DATE:     Mar  2003 "));
    EXPECT_TRUE(summary_line_is(6, " ERREUR:.......... 0 "));
    EXPECT_EQ(line.written(), sequence + "L");
}

}  // namespace
}  // namespace station

namespace station {
namespace {

using namespace testing;

// A reader that never stops sending noise still hands the turn back to the test, and the card's
// report ends the prompt among the noise.
TEST_F(CardOperationTest, ANoisyReaderAtTheInsertPrompt) {
    line.reader().set_automatic_slot(false);
    line.reader().set_fault(ReaderFault::noise, true, line.now());
    start([](ReaderLink& reader, Ledger&) { send_card_command(reader, 'L'); });
    EXPECT_FALSE(session->ended());
    EXPECT_TRUE(row_is(screen(), 11, "│ Insérer la carte dans le lecteur │", 23));
    insert_card();
    EXPECT_TRUE(session->ended());
}

}  // namespace
}  // namespace station
