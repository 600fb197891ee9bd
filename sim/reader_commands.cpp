#include "sim/reader_commands.h"

#include <charconv>
#include <limits>
#include <optional>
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

// "on" or "off".
std::optional<bool> switch_word(const std::string& word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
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

namespace {

// A command line as its command sees it.
struct Command {
    CardReader& reader;
    const std::vector<std::string>& words;  // the command's name first
    std::string_view line;
    double now;
};

CommandResult not_understood(const Command& command) {
    return {"not understood: " + std::string(command.line) + " (try help)\n"};
}

CommandResult help(const Command&) {
    return {reader_command_help};
}

CommandResult quit(const Command&) {
    return {"", true};
}

CommandResult insert(const Command& c) {
    if (c.words.size() == 2)
        if (std::string error = choose(c.reader, c.words[1]); !error.empty()) return {error};
    c.reader.insert_card(c.now);
    return {};
}

// `auto on|off` and `pacing on|off`: the switch, then the status that shows it.
template <void (CardReader::*set)(bool)>
CommandResult switch_setting(const Command& c) {
    const auto on = switch_word(c.words[1]);
    if (!on) return not_understood(c);
    (c.reader.*set)(*on);
    return {status_of(c.reader)};
}

CommandResult fault(const Command& c) {
    const auto fault = reader_fault_named(c.words[1]);
    if (!fault) return {"no fault named " + c.words[1] + " (see help)\n"};
    const auto on = switch_word(c.words[2]);
    if (!on) return {"fault " + c.words[1] + " on or off?\n"};
    c.reader.set_fault(*fault, *on, c.now);
    return {};
}

// The N of `noise [N]` and `burst [N]`, `fallback` without it; nothing when N is no count.
std::optional<std::size_t> byte_count(const Command& c, std::size_t fallback) {
    std::size_t count = fallback;
    if (c.words.size() == 2 && !parse_byte_count(c.words[1], count)) return std::nullopt;
    return count;
}

CommandResult bad_byte_count(const Command& c) {
    return {c.words[0] + " N: N is a count up to " + std::to_string(largest_byte_count) + "\n"};
}

CommandResult noise(const Command& c) {
    const auto count = byte_count(c, 10);
    if (!count) return bad_byte_count(c);
    c.reader.send_noise(*count, c.now);
    return {};
}

CommandResult burst(const Command& c) {
    const auto count = byte_count(c, CardReader::default_burst_size);
    if (!count) return bad_byte_count(c);
    c.reader.send_burst(c.now, *count);
    return {};
}

// Each command by its name, with the fewest and most words that may follow it.
struct ReaderCommand {
    std::string_view name;
    std::size_t fewest, most;
    CommandResult (*run)(const Command& command);
};

constexpr std::size_t any = std::numeric_limits<std::size_t>::max();

constexpr ReaderCommand reader_commands[] = {
    {"help", 0, any, help},
    {"?", 0, any, help},
    {"quit", 0, any, quit},
    {"exit", 0, any, quit},
    {"list", 0, 0, [](const Command& c) -> CommandResult { return {list_cards(c.reader)}; }},
    {"status", 0, 0, [](const Command& c) -> CommandResult { return {status_of(c.reader)}; }},
    {"choose", 1, 1,
     [](const Command& c) -> CommandResult {
         const std::string error = choose(c.reader, c.words[1]);
         return {error.empty() ? list_cards(c.reader) : error};
     }},
    {"insert", 0, 1, insert},
    {"remove", 0, 0,
     [](const Command& c) -> CommandResult {
         c.reader.remove_card(c.now);
         return {};
     }},
    {"off", 0, 0,
     [](const Command& c) -> CommandResult {
         c.reader.switch_off(c.now);
         return {};
     }},
    {"on", 0, 0,
     [](const Command& c) -> CommandResult {
         c.reader.switch_on(c.now);
         return {};
     }},
    {"auto", 1, 1, switch_setting<&CardReader::set_automatic_slot>},
    {"pacing", 1, 1, switch_setting<&CardReader::set_wire_pacing>},
    {"fault", 2, 2, fault},
    {"noise", 0, 1, noise},
    {"burst", 0, 1, burst},
};

}  // namespace

CommandResult run_reader_command(CardReader& reader, std::string_view line, double now) {
    const std::vector<std::string> words = command_words(line);
    if (words.empty()) return {};
    const Command command{reader, words, line, now};
    const std::size_t following = words.size() - 1;
    for (const ReaderCommand& entry : reader_commands)
        if (entry.name == words[0] && following >= entry.fewest && following <= entry.most)
            return entry.run(command);
    return not_understood(command);
}

}  // namespace station
