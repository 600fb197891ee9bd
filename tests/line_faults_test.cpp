// Faults on the reader line met by the whole station: a flood beyond the receive buffer, and noise
// bytes at each prompt of a programming run. Each ends in the error trap's box or in what the
// station does with a clean line, never in a hang.
#include <gtest/gtest.h>

#include <string>

#include "reader/receive_buffer.h"
#include "tests/harness/card_operation_fixture.h"
#include "tests/harness/station_fixture.h"

namespace station {
namespace {

using namespace testing;

struct LineFaults : StationTest {
    LineFaults() { line.reader().set_automatic_slot(false); }

    // A new run of the station with a reader that has forgotten the run before: an empty slot,
    // switched off and on, and the site file as it was.
    void start_run() {
        const double now = line.now();
        if (line.reader().card_in_slot()) line.reader().remove_card(now);
        line.reader().switch_off(now);
        line.reader().switch_on(now);
        line.reader().choose_card(0);
        line.clear_written();
        write_file(home() / "CARTES.DAT", site_file_bytes("041", "030", access_code));
        start_station();
    }

    void to_programming_form() {
        session->press("p");
        session->press("2");
        ASSERT_TRUE(screen_shows(screen(), "│ Ancien  code │"));
    }
    // From the form to its button: a client card, both codes typed.
    void fill_programming_form() {
        session->type("1234");
        session->press(key::enter);
        session->type("1234");
        for (int i = 0; i < 3; ++i) session->press(key::enter);
    }
    bool at_insert_prompt() {
        return row_is(screen(), 11, "│ Insérer la carte dans le lecteur │", 23);
    }
    // The form again after a card was programmed, with the number after the site file's 041.
    ::testing::AssertionResult form_is_back() {
        return row_is(screen(), 13, "│     042      │", 20);
    }
};

TEST_F(LineFaults, AFloodAtACardPromptBeyondTheReceiveBufferIsError69) {
    struct Case {
        std::size_t bytes;
        bool overflows;
    } const cases[] = {
        {ReceiveBuffer::capacity, false},
        {ReceiveBuffer::capacity + 1, true},
        {CardReader::default_burst_size, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        start_run();
        log_in();
        to_programming_form();
        fill_programming_form();
        session->press(key::enter);
        ASSERT_TRUE(at_insert_prompt());
        platform.clear_sounds();
        line.reader().send_burst(line.now(), c.bytes);
        session->settle();
        if (!c.overflows) {
            // Every byte is read and dropped at the prompt, which still waits for the card.
            EXPECT_TRUE(at_insert_prompt());
            insert_card();
            EXPECT_TRUE(screen_shows(screen(), "│  PROGRAMMATION EFFECTUER  │"));
            continue;
        }
        EXPECT_TRUE(rows_are(screen(), legend, 10, R"(
│           {e:┌──────────────────────────────────────────────────────┐}           │
│           {e:│ Dépassement de capacité TAMPON de COMMUNICATION:  69 │}           │
│           {e:└──────────────────────────────────────────────────────┘}           │)"));
        EXPECT_EQ(platform.sounds(),
                  (std::vector<Sound>{tone(500, 1), tone(550, 1), tone(500, 1), tone(32766, 1)}));
        EXPECT_FALSE(line.is_open());  // closed with the box
        session->press("x");
        EXPECT_TRUE(row_is(screen(), 12, "CODE D'ACCES: ----", 29));
        // The line opens again as new and the reader is identified again.
        log_in();
        EXPECT_TRUE(screen_shows(screen(), "Lecteur Carte: V1.02"));
    }
}

// The noise of a bad line: bytes that are neither "C" nor "I" arriving while the station waits
// somewhere in a programming run.
TEST_F(LineFaults, NoiseAtEachPromptOfAProgrammingRun) {
    enum class Where {
        identification_echo,
        main_menu,
        programming_form,
        block_echo,
        insert_prompt,
        result_box_and_remove_prompt,
    };
    struct Case {
        const char* what;
        Where where;
        bool dialogue_problem;  // else the card is programmed
    } const cases[] = {
        // A noise byte is a wrong echo: "R" goes again.
        {"before the echo of R", Where::identification_echo, false},
        // Bytes left waiting are flushed before the block goes.
        {"at the main menu", Where::main_menu, false},
        {"in the form", Where::programming_form, false},
        // A wrong echo in the block ends the programming.
        {"before the echo of P", Where::block_echo, true},
        // Card prompts drop every byte but the one they wait for.
        {"at the insert prompt", Where::insert_prompt, false},
        // Any byte closes the result box; the remove prompt then waits for "I".
        {"at the result box and the remove prompt", Where::result_box_and_remove_prompt, false},
    };
    constexpr std::size_t noise = 10;
    // Just before the reader's next answer, which comes after its echo delay.
    const auto noise_before_the_answer = [&] {
        line.reader().send_noise(noise, line.now() + line.reader().options().echo_delay / 2);
    };
    const auto noise_now = [&] {
        line.reader().send_noise(noise, line.now());
        session->settle();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_run();
        session->type(access_code);
        if (c.where == Where::identification_echo) noise_before_the_answer();
        session->press(key::enter);  // the title box
        ASSERT_TRUE(screen_shows(screen(), "LIRE IMPERATIVEMENT LES INFORMATIONS TECHNIQUES"));
        session->press(key::enter);  // the notice
        EXPECT_TRUE(screen_shows(screen(), "Lecteur Carte: V1.02"));
        EXPECT_EQ(line.written(), c.where == Where::identification_echo ? "RR" : "R");
        if (c.where == Where::main_menu) noise_now();
        to_programming_form();
        if (c.where == Where::programming_form) noise_now();
        fill_programming_form();
        if (c.where == Where::main_menu || c.where == Where::programming_form) {
            EXPECT_EQ(line.waiting(), noise);  // nothing has read the line since
        }
        if (c.where == Where::block_echo) noise_before_the_answer();
        session->press(key::enter);  // validates the form
        if (c.dialogue_problem) {
            EXPECT_TRUE(row_is(screen(), 11, "│ PROBLEME DE DIALOGUE AVEC LE LECTEUR │", 21));
            EXPECT_EQ(line.written(), "RP");
            session->press("x");
            EXPECT_TRUE(row_is(screen(), 25, " AIDE: Sélection rubriques."));
            continue;
        }
        ASSERT_TRUE(at_insert_prompt());
        if (c.where == Where::insert_prompt) {
            noise_now();
            EXPECT_TRUE(at_insert_prompt());
        }
        insert_card();
        EXPECT_TRUE(screen_shows(screen(), "│  PROGRAMMATION EFFECTUER  │"));
        if (c.where == Where::result_box_and_remove_prompt) {
            noise_now();
            EXPECT_TRUE(screen_shows(screen(), "│ Enlever la carte du lecteur │"));
            noise_now();
            EXPECT_TRUE(screen_shows(screen(), "│ Enlever la carte du lecteur │"));
        }
        remove_card();
        EXPECT_TRUE(form_is_back());
        EXPECT_EQ(line.reader().deck().cards[0].fields.card_number, 41);
    }
}

}  // namespace
}  // namespace station
