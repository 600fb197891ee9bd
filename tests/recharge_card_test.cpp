// Recharge card against the simulated reader: the result box for what the reader answers, the
// waits for a result that does not come whole, and the byte of the card taken out.
#include "card/recharge_card.h"

#include <gtest/gtest.h>

#include "reader/exchange.h"
#include "tests/harness/card_operation_fixture.h"

namespace station {
namespace {

using namespace testing;

constexpr int full_client = 0, nearly_used_client = 1, master_card = 2, blank_card = 3,
              foreign_card = 4;

const std::vector<Sound> alarm_sounds = {tone(500, 1), tone(550, 1), tone(500, 1), tone(32766, 1)};
const std::vector<std::string> done_box = {"  PROGRAMMATION EFFECTUER  ",
                                           "    RETIREZ VOTRE CARTE    "};
const std::vector<std::string> failed_box = {" PROBLEME DE PROGRAMMATION ",
                                             "    RETIREZ VOTRE CARTE    "};

// The operator's hands on the slot: cards go in and come out when the test says.
struct RechargeCardTest : CardOperationTest {
    RechargeCardTest() { line.reader().set_automatic_slot(false); }
    void start(std::size_t card = nearly_used_client) {
        line.reader().choose_card(card);
        CardOperationTest::start(recharge_card);
    }
};

TEST_F(RechargeCardTest, ARechargedCardGetsTheDoneBoxSilently) {
    start();
    EXPECT_TRUE(
        rows_are(screen(), legend, 1,
                 "{b:▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒<  RECHARGE >▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒"
                 "▒▒▒▒▒▒▒▒▒}"));
    EXPECT_TRUE(rows_are(screen(), legend, 25, "{h: Aide: Recharge la puce si le code est valide"));
    EXPECT_TRUE(notice_is(screen(), 10, " Insérer la carte dans le lecteur "));
    // The reader echoed "U": the prompt threw it away and still waits for the card.
    EXPECT_FALSE(session->ended());

    insert_card();
    EXPECT_TRUE(centred_box_is(screen(), 9, done_box));
    EXPECT_TRUE(platform.sounds().empty());
    EXPECT_EQ(card(nearly_used_client).usage_bits, ~0ULL);
    EXPECT_FALSE(session->ended());

    remove_card();
    EXPECT_TRUE(session->ended());
    EXPECT_TRUE(work_area_is_blank(screen()));
    EXPECT_EQ(line.written(), "U");
    EXPECT_EQ(line.waiting(), 0u);  // the card-out byte does not reach the next operation
}

TEST_F(RechargeCardTest, TheFirstResultByteDecides) {
    struct Case {
        const char* name;
        std::size_t card;
        bool reader_fails;
        bool failed;
    } cases[] = {
        {"master card, OK", master_card, false, false},
        {"full client card, OK", full_client, false, false},
        {"blank card, FV", blank_card, false, true},
        {"card of another site, FC", foreign_card, false, true},
        {"reader fault, FP", nearly_used_client, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.reader().set_fault(ReaderFault::recharge_failure, c.reader_fails, line.now());
        platform.clear_sounds();
        start(c.card);
        insert_card();
        if (c.failed) {
            EXPECT_TRUE(centred_box_is(screen(), 11, failed_box));
            EXPECT_EQ(platform.sounds(), alarm_sounds);
        } else {
            EXPECT_TRUE(centred_box_is(screen(), 9, done_box));
            EXPECT_TRUE(platform.sounds().empty());
        }
        remove_card();
        EXPECT_TRUE(session->ended());
        // After a failure the card-out byte is left for the next operation's flush.
        EXPECT_EQ(line.waiting(), c.failed ? 1u : 0u);
        flush_reader_input(link);
    }
}

TEST_F(RechargeCardTest, AOneByteResultIsAwaitedInSixSecondCyclesUntilEsc) {
    start();
    session->press(key::esc);  // the prompt only; the result is still awaited
    EXPECT_TRUE(work_area_is_blank(screen()));
    line.reader().send_noise(1, line.now());
    session->pass(6.1);
    session->pass(60);
    EXPECT_FALSE(session->ended());
    EXPECT_TRUE(work_area_is_blank(screen()));
    session->press(key::esc);
    EXPECT_TRUE(session->ended());
    EXPECT_TRUE(work_area_is_blank(screen()));
    EXPECT_TRUE(platform.sounds().empty());
}

TEST_F(RechargeCardTest, ASecondByteCompletesAOneByteResult) {
    start();
    session->press(key::esc);
    line.reader().send_noise(1, line.now());
    session->pass(6.1);
    line.reader().send_noise(1, line.now());  // neither byte is "F"
    session->settle();
    EXPECT_TRUE(centred_box_is(screen(), 9, done_box));
}

TEST_F(RechargeCardTest, ACardInsertedAfterEscAtThePromptGetsItsOwnResult) {
    // The reader's "C" comes after the prompt is gone, ahead of the result: it is not the result.
    for (bool reader_fails : {true, false}) {
        SCOPED_TRACE(reader_fails);
        line.reader().set_fault(ReaderFault::recharge_failure, reader_fails, line.now());
        start();
        session->press(key::esc);
        insert_card();
        EXPECT_TRUE(reader_fails ? centred_box_is(screen(), 11, failed_box)
                                 : centred_box_is(screen(), 9, done_box));
        remove_card();
        EXPECT_TRUE(session->ended());
        flush_reader_input(link);
    }
}

TEST_F(RechargeCardTest, EscAtTheDoneBoxNeverLeavesTheOperatorStuck) {
    enum class Then { reader_silent, esc, card_out };
    for (Then then : {Then::reader_silent, Then::esc, Then::card_out}) {
        SCOPED_TRACE(static_cast<int>(then));
        start();
        insert_card();
        if (then != Then::card_out) line.reader().switch_off(line.now());
        session->press(key::esc);
        EXPECT_FALSE(session->ended());
        EXPECT_TRUE(centred_box_is(screen(), 9, done_box));  // left on screen
        switch (then) {
            case Then::reader_silent:
                session->pass(6.1);
                break;
            case Then::esc:
                session->press(key::esc);
                break;
            case Then::card_out:
                remove_card();
                break;
        }
        EXPECT_TRUE(session->ended());
        EXPECT_EQ(line.waiting(), 0u);
        line.reader().switch_on(line.now());
        flush_reader_input(link);
    }
}

TEST_F(RechargeCardTest, ASwitchedOffReaderFailsTheCommandForTheErrorTrap) {
    line.reader().switch_off(line.now());
    start();
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(session->escaped(), "station error 24");
    EXPECT_EQ(line.written(), "");
}

}  // namespace
}  // namespace station
