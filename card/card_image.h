// The two byte layouts that cross the reader line: the 22-byte card image the reader sends after a
// read, and the 13-byte block the station sends to have a card written, with what a card can hold.
// Pure codecs, no I/O: card/image_from_line.h takes an image off the line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/cp850.h"
#include "base/numbers.h"
#include "reader/protocol.h"

namespace station {

// What a card holds: a number of 0-999 (base/numbers.h), a unit of 0-255 seconds, and the year
// it was programmed as the years since first_card_year, modulo 16.
inline constexpr int longest_unit_duration = 255;
inline constexpr int first_card_year = 1999;

// The year a card keeps of `year`: one of the sixteen from first_card_year, so 2015 reads as 1999.
constexpr int year_on_card(int year) {
    return first_card_year + ((year - first_card_year) % 16 + 16) % 16;
}

enum class CardType { master, client, unknown };

// A card image with `image_mask` already removed from every byte. bytes[0] is image byte 1.
struct CardImage {
    std::array<std::uint8_t, protocol::image_length> bytes{};
};

// The block sent after "P", in sending order. bytes[0] is block byte 1.
struct ProgrammingBlock {
    std::array<std::uint8_t, protocol::block_length> bytes{};
};

inline constexpr std::uint8_t master_type_byte = 0x4D;  // 'M'
inline constexpr std::uint8_t client_type_byte = 0x45;  // 'E'

inline constexpr std::array<std::string_view, 12> month_names = {
    "Jan"_cp, "Fév"_cp, "Mar"_cp, "Avr"_cp, "Mai"_cp, "Jui"_cp,
    "Jui"_cp, "Aou"_cp, "Sep"_cp, "Oct"_cp, "Nov"_cp, "Déc"_cp};

// What the read screen shows of a card.
struct CardContents {
    CardType type = CardType::unknown;
    std::string manufacturer;    // four upper-case hex digits
    int card_number = 0;         // 0-999
    int unit_duration = 0;       // seconds per unit, 0-255
    int month = 0;               // 0-15
    std::string month_name;      // CP850; empty for month 0 and for a card of unknown type
    int year = first_card_year;  // 1999-2014
    int errors = 0;              // 0-4
    int units_left = 0;          // 0-64
};

// Everything a card holds, field by field, as the reader writes and reads it. The reader simulator
// keeps its cards this way; the station only ever sees them through the image.
struct CardFields {
    std::uint16_t manufacturer = 0;
    std::uint16_t code = 0;  // the card code in clear
    int unit_duration = 0;   // 0-255
    std::uint8_t type_byte = 0;
    int card_number = 0;               // 0-999
    int month = 0;                     // 0-15 (0 and 13-15 are what a damaged or blank card holds)
    int year = first_card_year;        // the card keeps year_on_card(year)
    std::uint8_t error_bits = 0xF;     // the four error-counter bits; all set means no error
    std::uint64_t usage_bits = ~0ULL;  // one bit per unit still available; image byte 15 first
    bool operator==(const CardFields&) const = default;
};

// Raises error 4 for a master or client card whose month nibble is 13-15 (there is no name to
// show). A card of unknown type is not shown, so its month is never looked up.
CardContents decode_card_image(const CardImage& image);

// The card code of image bytes 3-4 with the code masks removed, as four upper-case hex digits.
std::string extract_card_code(const CardImage& image);

// Number of 1 bits of a nibble, byte or any wider value.
int count_one_bits(unsigned long long value);

// The name of month 1-12, "" for 0; error 4 past the end of the table.
std::string_view month_name(int month);

// The block that writes `written` into a card that holds `old_code` (four hex digits): its code,
// unit duration (0-255), type byte (master or client), number (0-999), month and year. The card's
// error counter starts afresh; its manufacturer and units are not the block's.
ProgrammingBlock build_programming_block(std::string_view old_code, const CardFields& written);

CardType card_type_of(std::uint8_t type_byte);
// The type byte of a master or a client card.
std::uint8_t type_byte_of(CardType type);

// What writing a block does to a card: block bytes 3-13 become image bytes 3-13; bytes 1-2, the
// code the card held before, are the reader's to check.
void apply_programming_block(CardImage& image, const ProgrammingBlock& block);

// The image of a card, and back. A number nibble above 9 reads as 9, so a damaged card still
// gives a number of 0-999 (0x0A 0xBC reads as 999, 0x05 0x3F as 539).
CardImage encode_card_image(const CardFields& card);
CardFields card_fields_of(const CardImage& image);

// The 22 bytes as the reader sends them, `image_mask` applied to each, and back (missing bytes
// are 0).
std::string masked_image_bytes(const CardImage& image);
CardImage unmasked_image(std::string_view bytes);

// A two-byte code as four upper-case hex digits, and back; card_code_value expects a text that
// is_card_code accepts.
std::string card_code_text(std::uint16_t code);
bool is_card_code(std::string_view text);
std::uint16_t card_code_value(std::string_view text);

}  // namespace station
