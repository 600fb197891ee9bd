// Erase card against the simulated reader: the confirmation, the read, the form with the old code
// locked, and the card written again as a client card with its old code taken from the card.
#include "card/erase_card.h"

#include <gtest/gtest.h>

#include "base/cp850.h"
#include "card/program_card.h"
#include "tests/harness/card_operation_fixture.h"

namespace station {
namespace {

using namespace testing;

constexpr int master_card = 2, blank_card = 3, foreign_card = 4;

struct EraseCardTest : CardOperationTest {
    void start() { CardOperationTest::start(erase_card); }
    // Confirms, lets the reader read the chosen card and take it out again: the form is up.
    void read_card_in(std::size_t index) {
        line.reader().choose_card(index);
        start();
        session->press("O");
    }
    // The same with the operator's hands on the slot: the card goes in and stays there.
    void insert_card_by_hand(std::size_t index) {
        line.reader().set_automatic_slot(false);
        line.reader().choose_card(index);
        start();
        session->press("O");
        line.reader().insert_card(line.now());
        session->settle();
    }
    void validate_form_from_the_number() {
        for (int i = 0; i < 3; ++i) session->press(key::enter);
    }
};

TEST_F(EraseCardTest, AMasterCardComesOutAClientCardWithItsNumberDurationAndTheNewCode) {
    line.reader().choose_card(master_card);
    start();
    EXPECT_TRUE(rows_are(screen(), legend, 1,
                         "{b:▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒<  EFFACEMENT >▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒"
                         "▒▒▒▒▒▒▒▒▒▒▒▒▒▒}"));
    EXPECT_TRUE(rows_are(screen(), legend, 25,
                         "{h: Aide: Efface la carte à puce si elle a été déjà programmée. "));
    EXPECT_TRUE(row_is(screen(), 11, "│ CONFIRMER L'EFFACEMENT (O/N) │", 25));

    session->press("O");
    // The card has been read and taken out: the form, with what the card held.
    EXPECT_TRUE(rows_are(screen(), legend, 7, R"(
                   {g:┌──────────────┐}    {b:┌──────────────┐}
                   {g:│ Ancien  code │}    {b:│ Nouveau code │}
                   {g:│     XXXX     │}    {b:│     ????     │}
                   {g:└──────────────┘}    {b:└──────────────┘}
                   {w:┌──────────────┐    ┌──────────────┐}
                   {w:│ Numéro CARTE │    │Unité de temps│}
                   {w:│     000      │    │  255s  x 64  │}
                   {w:└──────────────┘    └──────────────┘})"));
    EXPECT_TRUE(row_is(screen(), 25, " Aide:  Le lecteur passe en mode autonome "));

    session->type("5678");
    session->press(key::enter);
    validate_form_from_the_number();
    ASSERT_TRUE(session->ended());
    // The old code in the block is the card's own, which the operator never typed.
    EXPECT_EQ(hex_bytes(line.written()),
              hex_bytes('L' + programming_sequence({0x12, 0x34, 0x56 ^ 0x96, 0x78 ^ 0x69, 255, 0x45,
                                                    0x00, 0x00, 0xCB, 0x00, 0x56, 0x78, 0xFF})));
    EXPECT_EQ(card(master_card).type_byte, 0x45);
    EXPECT_EQ(card(master_card).code, 0x5678);
    EXPECT_EQ(card(master_card).card_number, 0);
    EXPECT_EQ(card(master_card).unit_duration, 255);
    // Nothing written to the files; the form keeps the card's values for the next programming.
    EXPECT_EQ(site_file(), site_file_bytes("042", "030", "1234"));
    EXPECT_FALSE(log_exists());
    EXPECT_EQ(ui.form_values.card_number, "000");
    EXPECT_EQ(ui.form_values.unit_duration, "255");

    // Program card starts from them.
    CardOperationTest::start(programming());
    session->press("2");
    EXPECT_TRUE(row_is(screen(), 13, "│     000      │    │  255s  x 64  │", 20));
}

TEST_F(EraseCardTest, OnlyNConfirmsNothingAndItWantsASecondKey) {
    struct Case {
        std::string key;
        bool erases;
    } const cases[] = {{"n", false}, {"N", false}, {"O", true}, {"x", true}, {key::esc, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        line.clear_written();
        line.reader().set_automatic_slot(false);
        start();
        session->press(c.key);
        if (c.erases) {
            EXPECT_EQ(line.written(), "L");
            EXPECT_TRUE(row_is(screen(), 11, "│ Insérer la carte dans le lecteur │", 23));
            session->press(key::esc);  // the insert prompt
            session->press(key::esc);  // the wait for the card's image
        } else {
            EXPECT_FALSE(session->ended());
            session->press("x");
            EXPECT_EQ(line.written(), "");
        }
        EXPECT_TRUE(session->ended());
        EXPECT_FALSE(screen_shows(screen(), "PROBLEME DE DIALOGUE"));
    }
}

TEST_F(EraseCardTest, ABlankCardIsNotErased) {
    insert_card_by_hand(blank_card);
    EXPECT_TRUE(row_is(screen(), 11, "│ TYPE DE CARTE INCONNU OU VIERGE │", 23));
    EXPECT_EQ(sounds_like(tone(550, 1)), 1);
    EXPECT_TRUE(
        row_is(screen(), 25, " Aide: Efface la carte à puce si elle a été déjà programmée."));
    session->press("x");
    EXPECT_TRUE(row_is(screen(), 11, "│ Enlever la carte du lecteur │", 25));
    line.reader().remove_card(line.now());
    session->settle();
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(line.written(), "L");
    EXPECT_EQ(ui.form_values.card_number, "042");
}

TEST_F(EraseCardTest, TheFormWantsANewCodeAndLimitsTheDuration) {
    read_card_in(0);
    session->press(key::enter);  // the new code untouched, then the rest
    validate_form_from_the_number();
    EXPECT_EQ(sounds_like(beep_sound()), 1);
    EXPECT_TRUE(box_is_active(7, 40));
    EXPECT_EQ(line.written(), "L");

    session->type("abcd");
    session->press(key::enter);
    session->press(key::enter);
    session->type("300");
    session->press(key::enter);
    session->press(key::enter);
    ASSERT_TRUE(session->ended());
    EXPECT_EQ(static_cast<unsigned char>(line.written()[1 + 1 + 4]), 255);
    EXPECT_EQ(card(0).unit_duration, 255);
    EXPECT_EQ(card(0).code, 0xABCD);
    EXPECT_EQ(card(0).card_number, 1);
    EXPECT_EQ(ui.form_values.unit_duration, "255");
}

TEST_F(EraseCardTest, EscInTheFormSendsNothing) {
    read_card_in(0);
    session->type("12");
    session->press(key::esc);
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(line.written(), "L");
}

TEST_F(EraseCardTest, ACardOfAnotherSiteGetsTheMismatchBoxAndOneMoreKey) {
    insert_card_by_hand(foreign_card);
    line.reader().remove_card(line.now());
    session->settle();
    session->type("5678");
    session->press(key::enter);
    validate_form_from_the_number();
    line.reader().insert_card(line.now());
    session->settle();
    session->pass(6.5);
    EXPECT_TRUE(row_is(screen(), 12, "│        RETIREZ VOTRE CARTE        │", 22));
    line.reader().remove_card(line.now());
    session->settle();
    EXPECT_FALSE(session->ended());
    session->press("x");
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(hex_bytes(line.written().substr(2, 2)), hex_bytes("\xED\xCB"));  // the card's code
    EXPECT_EQ(card(foreign_card).code, 0x1234 ^ 0xFFFF);
}

TEST_F(EraseCardTest, WithoutTheWholeImageTheDialogueProblemBoxComes) {
    line.reader().set_fault(ReaderFault::short_image, true, line.now());
    insert_card_by_hand(0);
    session->pass(6.5);
    EXPECT_TRUE(row_is(screen(), 11, "│ PROBLEME DE DIALOGUE AVEC LE LECTEUR │", 21));
    session->press("x");
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(line.written(), "L");
}

}  // namespace
}  // namespace station

namespace station {
namespace {

using namespace testing;

TEST_F(EraseCardTest, ACardInsertedAfterEscAtThePromptIsReadWhole) {
    // The reader's "C" then comes after the prompt has gone, ahead of the image.
    line.reader().set_automatic_slot(false);
    line.reader().choose_card(1);  // number 002, 30 s units
    start();
    session->press("O");
    session->press(key::esc);  // the insert prompt
    line.reader().insert_card(line.now());
    session->settle();
    line.reader().remove_card(line.now());
    session->settle();
    EXPECT_EQ(ui.form_values.card_number, "002");
    EXPECT_EQ(ui.form_values.unit_duration, "030");
    EXPECT_TRUE(row_is(screen(), 13, "│     002      │    │  030s  x 64  │", 20));
}

}  // namespace
}  // namespace station
