// The simulator's deck file, any text. It either loads or is refused with a DeckError; a deck
// that loads saves to a text that loads back to the same cards, notes and comment lines, and
// saving that again gives the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "sim/deck.h"

namespace station {
namespace {

void check(std::string_view text) {
    Deck deck;
    try {
        deck = parse_deck(text);
    } catch (const DeckError&) {
        return;
    }
    const std::string saved = format_deck(deck);
    const Deck loaded = parse_deck(saved);
    require(loaded == deck, "a saved deck loads back the same");
    require(format_deck(loaded) == saved, "saving a loaded deck again gives the same text");
}

}  // namespace
}  // namespace station

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    station::check(station::as_text(data, size));
    return 0;
}
