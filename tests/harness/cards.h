// The cards of station tests: the deck the simulated reader holds in them, and single cards for a
// test to put in a deck of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "card/card_image.h"
#include "sim/deck.h"

namespace station::testing {

// The code of the station tests' reader, which its deck's cards of this site hold.
inline constexpr std::uint16_t deck_reader_code = 0x1234;

// Its deck, dated March 2025: 0 full client, 1 nearly used client, 2 master, 3 blank, 4 another
// site's.
inline Deck test_deck() {
    return default_deck(deck_reader_code, 3, 2025);
}

// A client card of code `code`: number 42, units of 5 s, March 2003, four units left.
inline CardFields client_card(std::uint16_t code = deck_reader_code) {
    CardFields card;
    card.type_byte = client_type_byte;
    card.code = code;
    card.card_number = 42;
    card.unit_duration = 5;
    card.month = 3;
    card.year = 2003;
    card.usage_bits = 0x0F;
    card.manufacturer = 0x0A1B;
    return card;
}

// A card never written: type byte 0, every code bit set, no units.
inline CardFields blank_card() {
    CardFields card;
    card.type_byte = 0x00;
    card.code = 0xFFFF;
    card.usage_bits = 0;
    return card;
}

// "P", the block's bytes and "O": what the reader receives to write a card.
inline std::string write_sequence(const ProgrammingBlock& block) {
    return 'P' + std::string(block.bytes.begin(), block.bytes.end()) + 'O';
}

inline Deck deck_of(const std::vector<CardFields>& cards) {
    Deck deck;
    for (const CardFields& card : cards) deck.cards.push_back({card, "", {}});
    return deck;
}

}  // namespace station::testing
