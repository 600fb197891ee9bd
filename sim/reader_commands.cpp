#include "sim/reader_commands.h"

#include <charconv>
#include <sstream>

namespace station {

const char* const reader_command_help =
    "commands:\n"
    "  list                 the cards of the deck (* chosen, [in] in the slot)\n"
    "  status               power, slot, faults\n"
    "  choose N             choose card N for the slot\n"
    "  insert [N]           put the chosen card (or card N) into the slot\n"
    "  remove               take the card out of the slot\n"
    "  off | on             switch the reader off or on (on sends the power-up bytes)\n"
    "  auto on|off          the slot inserts and removes the chosen card by itself\n"
    "  fault NAME on|off    silent, wrong-echo, slow-echo, no-identification,\n"
    "                       short-image, recharge-failure, noise\n"
    "  pacing on|off        send at the 1200 baud wire rate\n"
    "  noise [N]            send N noise bytes now (default 10)\n"
    "  burst [N]            send N bytes at once (default 40000, more than the station holds)\n"
    "  help                 this text\n"
    "  quit                 end the simulator\n";

namespace {

// Noise and bursts beyond this are typing slips: a burst of that many bytes is already far more
// than the station holds, and a few billion would exhaust the memory and end the simulator.
constexpr std::size_t largest_byte_count = 1'000'000;

bool parse_count(const std::string& text, std::size_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parse_byte_count(const std::string& text, std::size_t& value) {
    return parse_count(text, value) && value <= largest_byte_count;
}

// "on" or "off" as the last word of a command.
bool parse_switch(const std::vector<std::string>& words, std::size_t position, bool& on) {
    if (words.size() != position + 1) return false;
    if (words[position] != "on" && words[position] != "off") return false;
    on = words[position] == "on";
    return true;
}

std::string status_of(const CardReader& reader) {
    std::string text = std::string("reader ") + (reader.is_on() ? "on" : "off");
    text += ", slot " + (reader.card_in_slot()
                             ? "holds card " + std::to_string(*reader.card_in_slot() + 1)
                             : std::string("empty"));
    text += reader.chosen_card() ? ", chosen card " + std::to_string(*reader.chosen_card() + 1)
                                 : std::string(", no card chosen");
    text += reader.options().automatic_slot ? ", automatic slot" : ", manual slot";
    text += reader.options().wire_pacing ? ", wire pacing" : ", no pacing";
    std::string faults;
    for (ReaderFault fault : all_reader_faults)
        if (reader.has_fault(fault)) faults += ' ' + std::string(reader_fault_name(fault));
    text += faults.empty() ? ", no fault" : ", faults:" + faults;
    text += ", reader code " + card_code_text(reader.options().card_code) + "\n";
    return text;
}

// Picks card N (counted from 1); the error text when there is no such card.
std::string choose(CardReader& reader, const std::string& number) {
    std::size_t index = 0;
    if (!parse_count(number, index) || index == 0 || !reader.choose_card(index - 1))
        return "no card " + number + " in the deck (see list)\n";
    return {};
}

}  // namespace

std::vector<std::string> command_words(std::string_view line) {
    std::istringstream stream{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

std::string list_cards(const CardReader& reader) {
    const Deck& deck = reader.deck();
    if (deck.cards.empty()) return "the deck is empty\n";
    std::string text;
    for (std::size_t i = 0; i < deck.cards.size(); ++i) {
        const DeckCard& card = deck.cards[i];
        text += (reader.chosen_card() == i ? "* " : "  ") + std::to_string(i + 1) +
                (reader.card_in_slot() == i ? " [in] " : "      ") + format_deck_card(card.fields);
        if (!card.note.empty()) text += "  # " + card.note;
        text += "\n";
    }
    return text;
}

CommandResult run_reader_command(CardReader& reader, std::string_view line, double now) {
    const std::vector<std::string> words = command_words(line);
    if (words.empty()) return {};
    const std::string& command = words[0];
    const std::size_t count = words.size();
    bool on = false;
    std::size_t number = 0;

    if (command == "help" || command == "?") return {reader_command_help};
    if (command == "quit" || command == "exit") return {"", true};
    if (command == "list" && count == 1) return {list_cards(reader)};
    if (command == "status" && count == 1) return {status_of(reader)};
    if (command == "choose" && count == 2) {
        const std::string error = choose(reader, words[1]);
        return {error.empty() ? list_cards(reader) : error};
    }
    if (command == "insert" && count <= 2) {
        if (count == 2)
            if (std::string error = choose(reader, words[1]); !error.empty()) return {error};
        reader.insert_card(now);
        return {};
    }
    if (command == "remove" && count == 1) {
        reader.remove_card(now);
        return {};
    }
    if (command == "off" && count == 1) {
        reader.switch_off(now);
        return {};
    }
    if (command == "on" && count == 1) {
        reader.switch_on(now);
        return {};
    }
    if (command == "auto" && parse_switch(words, 1, on)) {
        reader.set_automatic_slot(on);
        return {status_of(reader)};
    }
    if (command == "pacing" && parse_switch(words, 1, on)) {
        reader.set_wire_pacing(on);
        return {status_of(reader)};
    }
    if (command == "fault" && count == 3) {
        const auto fault = reader_fault_named(words[1]);
        if (!fault) return {"no fault named " + words[1] + " (see help)\n"};
        if (!parse_switch(words, 2, on)) return {"fault " + words[1] + " on or off?\n"};
        reader.set_fault(*fault, on, now);
        return {};
    }
    if (command == "noise" && count <= 2) {
        number = 10;
        if (count == 2 && !parse_byte_count(words[1], number))
            return {"noise N: N is a count up to " + std::to_string(largest_byte_count) + "\n"};
        reader.send_noise(number, now);
        return {};
    }
    if (command == "burst" && count <= 2) {
        number = CardReader::default_burst_size;
        if (count == 2 && !parse_byte_count(words[1], number))
            return {"burst N: N is a count up to " + std::to_string(largest_byte_count) + "\n"};
        reader.send_burst(now, number);
        return {};
    }
    return {"not understood: " + std::string(line) + " (try help)\n"};
}

}  // namespace station
