// The simulated reader's cards, kept in a plain-text deck file: one card a line, fields written as
// key=value, '#' starting a comment. For example:
//
//     # a full client card of this site
//     type=CLIENT code=1234 number=042 duration=060 date=03-2025 error_bits=F units=64
//     manufacturer=0A1B
//
//   type          MASTER, CLIENT, BLANK (type byte 00) or a raw type byte such as 0x41; required
//   code          the card code, four hex digits                                 (default 0000)
//   number        card number 0-999                                              (default 000)
//   duration      seconds per unit 0-255                                         (default 000)
//   date          MM-YYYY, month 0-15; the card keeps (YYYY - 1999) modulo 16, so a year after
//                 2014 is stored, and written back, as the station reads it      (default 00-1999)
//   error_bits    the four error-counter bits, one hex digit; F means no error   (default F)
//   units         units left 0-64: the last N of the 64 usage bits are set      (default 64)
//   usage         the 64 usage bits as 16 hex digits, image byte 15 first (instead of units)
//   manufacturer  four hex digits                                                (default 0000)
//
// Saving writes the comments back where they were and each card in the form above.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_image.h"

namespace station {

struct DeckCard {
    CardFields fields;
    std::string note;                       // the comment after the card, without the '#'
    std::vector<std::string> lines_before;  // comment and blank lines above it, as they were
    bool operator==(const DeckCard&) const = default;
};

struct Deck {
    std::vector<DeckCard> cards;
    std::vector<std::string> closing_lines;  // comment and blank lines after the last card
    bool operator==(const Deck&) const = default;
};

// A deck that cannot be read, parsed or written; the message says where and why.
class DeckError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

Deck parse_deck(std::string_view text);
std::string format_deck(const Deck& deck);
// One card in the deck's form, without its note; also how the simulator names a card in its log.
std::string format_deck_card(const CardFields& card);

Deck load_deck(const std::filesystem::path& path);
// Replaces the file safely: a temporary file beside it, synced, then renamed over it.
void save_deck(const Deck& deck, const std::filesystem::path& path);

// A small deck for a reader whose own code is `reader_code`: full, nearly empty and master cards
// of that code, a blank card and a card of another site, all dated `month`/`year`.
Deck default_deck(std::uint16_t reader_code, int month, int year);

}  // namespace station
