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

void read_card(ReaderLink& link) {
    Ui& ui = link.ui;
    show_title_bar(ui, layout::reading_title_shading, "<  LECTURE  >");
    show_help(ui, " Aide:  Visualise le contenu de la carte ");
    // A reader that does not send the answer whole in time has lost the dialogue.
    if (wait_card_answer(link, protocol::read_answer_length,
                         send_card_command(link, protocol::read_card)) != ReaderAnswer::OUI) {
        show_dialogue_problem(link);
        return;
    }
    const CardImage image = receive_card_image(link.line);
    link.line.read(protocol::read_answer_length - protocol::image_length);
    clear_work_area(ui);
    const CardContents card = decode_card_image(image);
    if (card.type == CardType::unknown) {
        show_unknown_card(ui);
        show_help(ui, " Aide:  Carte vierge ou mal programmée, utiliser la fonction programme "_cp);
    } else {
        show_card_summary(ui, card);
    }
    wait_key(ui);
    await_card(link, CardPrompt::remove);
}

}  // namespace station
