#include "card/read_card.h"

#include <string_view>

#include "base/cp850.h"
#include "card/image_from_line.h"
#include "reader/exchange.h"
#include "reader/prompts.h"
#include "reader/protocol.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/title_bar.h"
#include "ui/tones.h"
#include "ui/toolkit.h"

namespace station {

namespace {

// `value` right-aligned in a field of `width` filled with full stops; a longer value keeps its
// last `width` characters.
std::string value_field(std::string_view value, std::size_t width) {
    const std::string filled = std::string(45, '.').append(value);
    return filled.substr(filled.size() - width);
}

// A number as the station writes one: a blank before its digits.
std::string spaced_number(int number) {
    return ' ' + std::to_string(number);
}

void show_card_summary(Ui& ui, const CardContents& card) {
    const std::array<std::string, 7> lines = card_summary(card);
    show_framed_message(ui, layout::card_summary_row, layout::card_summary_column,
                        {lines.begin(), lines.end()}, yellow_on_brown);
}

}  // namespace

void show_unknown_card(Ui& ui) {
    alarm_tone(ui.platform);
    show_notice(ui, layout::notice_row, " TYPE DE CARTE INCONNU OU VIERGE ");
}

std::array<std::string, 7> card_summary(const CardContents& card) {
    const std::string_view user = card.type == CardType::master ? "MAITRE" : "CLIENT";
    return {
        " FABRICANT: "_cp + value_field("&H" + card.manufacturer, 8) + " ",
        " UTILISATEUR: "_cp + user + " ",
        " N° CARTE: "_cp + value_field(three_digits(card.card_number), 9) + " ",
        " DUREE:    "_cp + value_field(three_digits(card.unit_duration) + "s x 64", 9) + " ",
        " DATE:     "_cp + card.month_name + " " + spaced_number(card.year) + " ",
        " ERREUR:"_cp + value_field(spaced_number(card.errors), 12) + " ",
        " IL RESTE "_cp + value_field(spaced_number(card.units_left) + " Unités "_cp, 11),
    };
}

std::string card_type_name(CardType type) {
    switch (type) {
        case CardType::master:
            return "master";
        case CardType::client:
            return "client";
        case CardType::unknown:
            break;
    }
    return "unknown";
}

CardFacts card_facts(const CardContents& card) {
    CardFacts facts;
    facts.type = card_type_name(card.type);
    if (card.type == CardType::unknown) return facts;
    facts.number = three_digits(card.card_number);
    facts.unit_duration = three_digits(card.unit_duration);
    facts.date = card.month_name + " " + spaced_number(card.year);
    facts.units_left = std::to_string(card.units_left);
    facts.error_count = std::to_string(card.errors);
    return facts;
}

void read_card(ReaderLink& link, Ledger& ledger) {
    Ui& ui = link.ui;
    show_title_bar(ui, layout::reading_title_shading, "<  LECTURE  >");
    show_help(ui, " Aide:  Visualise le contenu de la carte ");
    OperationRecord record(ledger, CardOperation::read);
    // A reader that does not send the answer whole in time has lost the dialogue.
    const ReaderAnswer answer = wait_card_answer(link, protocol::read_answer_length,
                                                 send_card_command(link, protocol::read_card));
    if (answer != ReaderAnswer::OUI) {
        record.end(answer == ReaderAnswer::ESC ? OperationOutcome::abandoned
                                               : OperationOutcome::dialogue);
        show_dialogue_problem(link);
        return;
    }
    const CardImage image = receive_card_image(link.line);
    link.line.read(protocol::read_answer_length - protocol::image_length);
    clear_work_area(ui);
    const CardContents card = decode_card_image(image);
    record.card() = card_facts(card);
    if (card.type == CardType::unknown) {
        record.end(OperationOutcome::blank);
        show_unknown_card(ui);
        show_help(ui, " Aide:  Carte vierge ou mal programmée, utiliser la fonction programme "_cp);
    } else {
        record.end(OperationOutcome::read);
        show_card_summary(ui, card);
    }
    wait_key(ui);
    await_card(link, CardPrompt::remove);
}

}  // namespace station
