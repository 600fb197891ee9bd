// The simulator's operator commands: any text, one command a line. A line never brings the
// simulator down; a line and the same words written with single blanks do the same to two equal
// readers; and a command the simulator accepts leaves the reader as it says (a fault on, a card
// chosen, the reader switched off ...).
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/card_reader.h"
#include "sim/deck.h"
#include "sim/reader_commands.h"

namespace station {
namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

std::size_t number_of(const std::string& word) {
    std::size_t number = 0;
    std::from_chars(word.data(), word.data() + word.size(), number);
    return number;
}

bool not_understood(const CommandResult& result) {
    return result.reply.starts_with("not understood: ");
}

// What an accepted command says the reader now is.
void check_effect(const CardReader& reader, const std::vector<std::string>& words,
                  const CommandResult& result) {
    if (words.empty() || not_understood(result)) return;
    const std::string& command = words[0];
    const std::string last = words.back();
    if (command == "quit" || command == "exit") require(result.quit, "quit ends the simulator");
    if (command != "quit" && command != "exit") require(!result.quit, "only quit ends it");
    if (command == "off" && words.size() == 1) require(!reader.is_on(), "off switches off");
    if (command == "on" && words.size() == 1) require(reader.is_on(), "on switches on");
    if (command == "remove" && words.size() == 1) require(!reader.card_in_slot(), "remove empties");
    if (command == "auto" && words.size() == 2)
        require(reader.options().automatic_slot == (last == "on"), "auto sets the slot");
    if (command == "pacing" && words.size() == 2)
        require(reader.options().wire_pacing == (last == "on"), "pacing sets the pacing");
    if (command == "fault" && words.size() == 3 && result.reply.empty())
        require(reader.has_fault(*reader_fault_named(words[1])) == (last == "on"),
                "fault sets the fault");
    if (command == "choose" && words.size() == 2 && !result.reply.starts_with("no card "))
        require(reader.chosen_card() && number_of(words[1]) == *reader.chosen_card() + 1,
                "choose picks the card named");
}

void check(std::string_view text) {
    const ReaderOptions options;
    CardReader reader(default_deck(options.card_code, 3, 2025), options);
    CardReader twin(default_deck(options.card_code, 3, 2025), options);
    double now = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        const std::vector<std::string> words = command_words(line);
        const CommandResult result = run_reader_command(reader, line, now);
        const CommandResult twin_result = run_reader_command(twin, joined(words), now);
        require(not_understood(result) == not_understood(twin_result) &&
                    (not_understood(result) || result.reply == twin_result.reply) &&
                    result.quit == twin_result.quit,
                "single blanks between the words change nothing");
        check_effect(reader, words, result);

        now += 1;
        require(reader.take_output(now) == twin.take_output(now), "both readers send the same");
        require(run_reader_command(reader, "status", now).reply ==
                    run_reader_command(twin, "status", now).reply,
                "both readers are in the same state");
        reader.take_log();
        twin.take_log();
        if (result.quit) return;
    }
}

}  // namespace
}  // namespace station

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    station::check(station::as_text(data, size));
    return 0;
}
