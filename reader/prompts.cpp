#include "reader/prompts.h"

#include <string>
#include <vector>

#include "base/cp850.h"
#include "reader/exchange.h"
#include "reader/protocol.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/tones.h"
#include "ui/toolkit.h"

namespace station {

bool await_card(ReaderLink& link, CardPrompt mode) {
    Ui& ui = link.ui;
    clear_work_area(ui);
    const char awaited = mode == CardPrompt::insert ? protocol::card_in : protocol::card_out;
    if (mode == CardPrompt::remove) show_help(ui, " Aide:  Le lecteur passe en mode autonome "_cp);
    show_notice(ui, layout::notice_row,
                mode == CardPrompt::insert ? " Insérer la carte dans le lecteur "_cp
                                           : " Enlever la carte du lecteur "_cp);
    for (;;) {
        switch (wait_reader_bytes(link, 1)) {
            case ReaderAnswer::ESC:
                clear_work_area(ui);
                return false;
            case ReaderAnswer::NON:
                continue;
            case ReaderAnswer::OUI:
                if (link.line.read(1)[0] == awaited) {
                    clear_work_area(ui);
                    return true;
                }
        }
    }
}

bool send_card_command(ReaderLink& link, char command) {
    flush_reader_input(link);
    link.line.write(std::string(1, command));
    return await_card(link, CardPrompt::insert);
}

ReaderAnswer wait_card_answer(ReaderLink& link, std::size_t count, bool card_reported) {
    const ReaderAnswer answer = wait_reader_bytes(link, count + (card_reported ? 0 : 1));
    if (answer != ReaderAnswer::OUI || card_reported) return answer;
    return link.line.read(1)[0] == protocol::card_in ? ReaderAnswer::OUI : ReaderAnswer::NON;
}

void wait_card_removal(ReaderLink& link) {
    for (;;) {
        switch (wait_reader_bytes(link, 1)) {
            case ReaderAnswer::OUI:
                clear_work_area(link.ui);
                return;
            case ReaderAnswer::ESC:
                return;
            case ReaderAnswer::NON:
                continue;
        }
    }
}

namespace {

enum class Alarm { none, sound };

// The pattern of the three result boxes that end when the card is taken out.
void show_result_box(ReaderLink& link, int top_row, const std::vector<std::string>& lines,
                     Alarm alarm) {
    Ui& ui = link.ui;
    clear_work_area(ui);
    flush_reader_input(link);
    show_framed_message(ui, top_row, 0, lines, yellow_on_brown);
    if (alarm == Alarm::sound) alarm_tone(ui.platform);
    wait_card_removal(link);
}

}  // namespace

void show_code_mismatch(ReaderLink& link) {
    show_result_box(
        link, layout::result_box_row,
        {"      ATTENTION LE CODE CARTE      "_cp, " NE CORRESPOND PAS A VOTRE LECTEUR "_cp,
         "        RETIREZ VOTRE CARTE        "_cp},
        Alarm::sound);
}

void show_programming_failed(ReaderLink& link) {
    show_result_box(link, layout::failed_result_box_row,
                    {" PROBLEME DE PROGRAMMATION "_cp, "    RETIREZ VOTRE CARTE    "_cp},
                    Alarm::sound);
}

void show_programming_done(ReaderLink& link) {
    show_result_box(link, layout::result_box_row,
                    {"  PROGRAMMATION EFFECTUER  "_cp, "    RETIREZ VOTRE CARTE    "_cp},
                    Alarm::none);
}

void show_dialogue_problem(ReaderLink& link) {
    show_notice(link.ui, layout::notice_row, " PROBLEME DE DIALOGUE AVEC LE LECTEUR "_cp);
    wait_key(link.ui);
    clear_work_area(link.ui);
}

}  // namespace station
