#include "card/program_card.h"

#include <optional>

#include "card/programming_form.h"
#include "console/keys.h"
#include "files/site_file.h"
#include "files/site_lock.h"
#include "reader/exchange.h"
#include "reader/prompts.h"
#include "reader/protocol.h"
#include "ui/form.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/title_bar.h"
#include "ui/tones.h"
#include "ui/toolkit.h"

namespace station {

namespace {

void show_card_type_choice(Ui& ui) {
    const std::string blank(28, ' ');
    show_framed_message(
        ui, layout::card_type_choice_row, layout::card_type_choice_column,
        {blank, "    1 - CARTE MAITRE        ", blank, "    2 - CARTE CLIENT        ", blank},
        yellow_on_brown);
}

// 1 master, 2 client, Esc none; every other key is refused.
std::optional<CardType> choose_card_type(Ui& ui) {
    for (;;) {
        const std::string key = wait_key(ui);
        if (key == "1") return CardType::master;
        if (key == "2") return CardType::client;
        if (key == key::esc) return std::nullopt;
        reject_tone(ui.platform);
    }
}

// The first code field the operator has not entered; none when both are there.
std::optional<FormField> missing_code_field(const FormValues& form) {
    if (!is_card_code(form.old_code)) return FormField::old_code;
    if (!is_card_code(form.new_code)) return FormField::new_code;
    return std::nullopt;
}

// Runs the form until it is validated with both codes (the block for the card) or left with Esc.
// Every validation advances the card number and leaves its trace in the site file, the log and
// the ledger, whether or not a card is written afterwards: `record` is the last validation's.
std::optional<ProgrammingBlock> validate_programming_form(ReaderLink& link, Ledger& ledger,
                                                          SiteFileState& site_file, CardType type,
                                                          std::optional<OperationRecord>& record) {
    Ui& ui = link.ui;
    Platform& platform = ui.platform;
    for (;;) {
        clear_work_area(ui);
        if (edit_programming_form(ui) == key::esc) return std::nullopt;
        // Held until the card's block is built, and never while the reader is waited for.
        const std::optional<SiteLock> lock = take_site_lock(ui);
        if (!lock) {
            // Esc while another held the site's files: nothing recorded, the form as it was.
            ui.form_field = FormField::button;
            continue;
        }
        FormValues& form = ui.form_values;
        settle_unit_duration(form);
        const std::optional<FormField> missing = missing_code_field(form);
        // The card's number is decided as the validation is recorded, under the lock: another
        // station of the installation may have given numbers since this one did.
        const ValidationNumbers numbers =
            record_validation(*lock, platform, site_file, form.card_number, form.unit_duration);
        // The ledger's record of it, in the same locked step and with the log line's time.
        FormValues validated = form;
        validated.card_number = numbers.card_number;
        record.emplace(ledger, CardOperation::program, card_facts_of_form(validated, type));
        if (missing)
            record->end_under_lock(*lock, OperationOutcome::incomplete, numbers.time,
                                   numbers.logged);
        else
            record->start_under_lock(*lock, numbers.time, numbers.logged);
        form.card_number = numbers.card_number;
        std::optional<ProgrammingBlock> block;
        if (!missing)
            block = programming_block_of_form(form, form.old_code, type, platform.wall_clock());
        // The card keeps the number it was validated with; the form shows the next card's.
        form.card_number = numbers.next_number;
        if (block) return block;
        platform.beep();
        ui.form_field = *missing;
    }
}

// The reply may be longer than the bytes awaited first: the rest comes in the usual waits.
bool wait_for_whole_reply(ReaderLink& link, std::size_t reply_length) {
    while (link.line.waiting() < reply_length)
        if (wait_reader_bytes(link, reply_length) == ReaderAnswer::ESC) return false;
    return true;
}

}  // namespace

OperationOutcome outcome_of(ProgrammingResult result) {
    switch (result) {
        case ProgrammingResult::done:
            return OperationOutcome::written;
        case ProgrammingResult::code_mismatch:
            return OperationOutcome::refused;
        case ProgrammingResult::left:
            break;
    }
    return OperationOutcome::abandoned;
}

void program_card(ReaderLink& link, Ledger& ledger, SiteFileState& site_file) {
    Ui& ui = link.ui;
    show_title_bar(ui, layout::programming_title_shading, "<  PROGRAMMATION  >");
    show_card_type_choice(ui);
    ui.form_values.old_code = std::string(code_not_entered);
    ui.form_values.new_code = std::string(code_not_entered);
    const std::optional<CardType> type = choose_card_type(ui);
    if (!type) return;
    for (;;) {
        ui.form_field = FormField::old_code;
        std::optional<OperationRecord> record;
        const std::optional<ProgrammingBlock> block =
            validate_programming_form(link, ledger, site_file, *type, record);
        if (!block) return;
        clear_work_area(ui);
        flush_reader_input(link);
        if (!send_programming_block(link, *block, *record)) {
            record->end(OperationOutcome::dialogue);
            return;
        }
        const ProgrammingResult result = await_programming_result(
            link, protocol::programming_reply_length, KeyAfterMismatch::no);
        record->end(outcome_of(result));
        if (result != ProgrammingResult::done) return;
    }
}

bool send_programming_block(ReaderLink& link, const ProgrammingBlock& block,
                            OperationRecord& record) {
    std::string sequence(1, protocol::block_start);
    for (std::uint8_t byte : block.bytes) sequence += static_cast<char>(byte);
    sequence += protocol::block_end;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        // With its last byte the reader has the whole block and may write the card, even when
        // the line fails before the echo comes back.
        if (i + 1 == sequence.size()) record.reached_reader();
        if (send_command(link, sequence[i]) == ReaderAnswer::NON) {
            show_dialogue_problem(link);
            return false;
        }
    }
    return true;
}

ProgrammingResult await_programming_result(ReaderLink& link, std::size_t reply_length,
                                           KeyAfterMismatch key_after_mismatch) {
    // Left with Esc, the insert prompt did not take the reader's "C": it comes ahead of the
    // answer, and counts with it.
    const std::size_t late_card_report = await_card(link, CardPrompt::insert) ? 0 : 1;
    const std::string refused =
        std::string(late_card_report, protocol::card_in) + std::string(protocol::code_refused);
    for (;;) {
        // The reply begins with the card's new image: that much first.
        const ReaderAnswer answer =
            wait_reader_bytes(link, protocol::image_length + late_card_report);
        // A refused card is answered with exactly these two bytes and nothing more.
        if (link.line.waiting() == refused.size() && link.line.read(refused.size()) == refused) {
            show_code_mismatch(link);
            if (key_after_mismatch == KeyAfterMismatch::yes) wait_key(link.ui);
            return ProgrammingResult::code_mismatch;
        }
        if (answer == ReaderAnswer::ESC) return ProgrammingResult::left;
        if (answer == ReaderAnswer::OUI) break;
    }
    if (!wait_for_whole_reply(link, reply_length + late_card_report))
        return ProgrammingResult::left;
    link.line.read(reply_length + late_card_report);
    show_programming_done(link);
    await_card(link, CardPrompt::remove);
    return ProgrammingResult::done;
}

}  // namespace station
