#include "card/erase_card.h"

#include <optional>
#include <string>

#include "base/cp850.h"
#include "card/card_image.h"
#include "card/image_from_line.h"
#include "card/program_card.h"
#include "card/programming_form.h"
#include "card/read_card.h"
#include "console/keys.h"
#include "reader/exchange.h"
#include "reader/prompts.h"
#include "reader/protocol.h"
#include "ui/form.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/title_bar.h"
#include "ui/toolkit.h"

namespace station {

namespace {

// Any key but N goes on; N needs one more key before the operation is left.
bool erase_confirmed(Ui& ui) {
    show_notice(ui, layout::notice_row, " CONFIRMER L'EFFACEMENT (O/N) ");
    if (wait_key(ui) != "N") return true;
    wait_key(ui);
    return false;
}

// Reads the inserted card, puts its number and unit duration into the form, and returns its code,
// to write the card again without the operator knowing it. None, and the form untouched, for a
// card that cannot be read or is not programmed, which `record` then says.
std::optional<std::string> read_card_into_form(ReaderLink& link, OperationRecord& record) {
    Ui& ui = link.ui;
    switch (wait_card_answer(link, protocol::read_answer_length,
                             send_card_command(link, protocol::read_card))) {
        case ReaderAnswer::ESC:
            record.end(OperationOutcome::abandoned);
            clear_work_area(ui);
            return std::nullopt;
        case ReaderAnswer::NON:
            record.end(OperationOutcome::dialogue);
            show_dialogue_problem(link);
            return std::nullopt;
        case ReaderAnswer::OUI:
            break;
    }
    // The byte after the image stays on the line for the flush before the block is sent.
    const CardImage image = receive_card_image(link.line);
    const CardContents card = decode_card_image(image);
    if (card.type == CardType::unknown) {
        record.card() = card_facts(card);
        record.end(OperationOutcome::blank);
        show_unknown_card(ui);
        wait_key(ui);
        await_card(link, CardPrompt::remove);
        return std::nullopt;
    }
    ui.form_values.card_number = three_digits(card.card_number);
    ui.form_values.unit_duration = three_digits(card.unit_duration);
    // Until the form says what the card becomes, the ledger knows it as it was read.
    record.card() = {card_type_name(card.type), ui.form_values.card_number,
                     ui.form_values.unit_duration, "", "", ""};
    std::string code = extract_card_code(image);
    await_card(link, CardPrompt::remove);
    return code;
}

// The programming form with the old code locked, until it is validated with a new code (true)
// or left with Esc.
bool fill_erase_form(Ui& ui) {
    for (;;) {
        clear_work_area(ui);
        ui.form_field = FormField::new_code;
        if (edit_programming_form(ui, OldCode::locked) == key::esc) return false;
        if (is_card_code(ui.form_values.new_code)) return true;
        ui.platform.beep();
    }
}

}  // namespace

void erase_card(ReaderLink& link, Ledger& ledger) {
    Ui& ui = link.ui;
    show_title_bar(ui, layout::erasing_title_shading, "<  EFFACEMENT >");
    ui.form_values.new_code = std::string(code_not_entered);
    ui.form_field = FormField::new_code;
    show_help(ui, " Aide: Efface la carte à puce si elle a été déjà programmée."_cp);
    if (!erase_confirmed(ui)) return;
    OperationRecord record(ledger, CardOperation::erase);
    const std::optional<std::string> card_code = read_card_into_form(link, record);
    if (!card_code) return;
    if (!fill_erase_form(ui)) {
        record.end(OperationOutcome::abandoned);
        return;
    }
    settle_unit_duration(ui.form_values);
    // Whatever the card was, it comes out a client card.
    const ProgrammingBlock block = programming_block_of_form(
        ui.form_values, *card_code, CardType::client, ui.platform.wall_clock());
    record.card() = card_facts_of_form(ui.form_values, CardType::client);
    clear_work_area(ui);
    flush_reader_input(link);
    record.start();
    if (!send_programming_block(link, block, record)) {
        record.end(OperationOutcome::dialogue);
        return;
    }
    // Of the reader's reply the erase takes the image; the flushes drop the rest.
    record.end(
        outcome_of(await_programming_result(link, protocol::image_length, KeyAfterMismatch::yes)));
}

}  // namespace station
