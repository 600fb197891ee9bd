// The 22 bytes a reader sends after a read, any values, followed by the values of a programming
// form. A decoded image's fields are in range and follow from the bytes (a month of 13-15 on a
// master or client card is error 4, and nothing else fails); a card's fields encode and decode
// back to themselves; a programming block written over the image reads back as what was typed.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/errors.h"
#include "card/card_image.h"
#include "card/system_settings.h"
#include "fuzz/fuzz_support.h"

namespace station {
namespace {

std::string hex_bytes(std::uint8_t high, std::uint8_t low) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X", high, low);
    return text;
}

bool is_upper_hex(const std::string& text) {
    if (text.size() != 4) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Image byte `position`, counted from 1.
std::uint8_t at(const CardImage& image, int position) {
    return image.bytes[static_cast<std::size_t>(position - 1)];
}

void check_decoded(const CardImage& image) {
    const CardType type = card_type_of(at(image, 6));
    const int month = at(image, 9) >> 4;
    CardContents contents;
    try {
        contents = decode_card_image(image);
    } catch (const StationError& e) {
        require(e.code == error::month_past_end, "decoding fails only with error 4");
        require(type != CardType::unknown && month >= 13, "error 4 only for months 13-15");
        return;
    }
    require(type == CardType::unknown || month <= 12, "months 13-15 of a known card raise 4");

    require(contents.type == type, "the type comes from byte 6");
    require(is_upper_hex(contents.manufacturer) &&
                contents.manufacturer == hex_bytes(at(image, 1), at(image, 2)),
            "the manufacturer is bytes 1-2 in upper-case hex");
    require(contents.card_number >= 0 && contents.card_number <= 999, "the number is 0-999");
    const int hundreds = at(image, 7) & 0x0F, tens = at(image, 8) >> 4, units = at(image, 8) & 0x0F;
    if (hundreds <= 9 && tens <= 9 && units <= 9)
        require(contents.card_number == hundreds * 100 + tens * 10 + units,
                "the number is the decimal digits of bytes 7-8");
    require(contents.unit_duration == at(image, 5), "the unit duration is byte 5");
    require(contents.month == month, "the month is the high nibble of byte 9");
    require(contents.year == 1999 + (at(image, 9) & 0x0F), "the year is 1999 and the low nibble");
    const bool named = type != CardType::unknown && month != 0;
    require(contents.month_name == (named ? month_names[month - 1] : std::string_view()),
            "the month name is the table's, empty for 0 and for an unknown card");
    require(contents.errors >= 0 && contents.errors <= 4 &&
                contents.errors == 4 - std::popcount(static_cast<unsigned>(at(image, 13) >> 4)),
            "the errors are the cleared bits of the high nibble of byte 13");
    int units_left = 0;
    for (int position = 15; position <= 22; ++position)
        units_left += std::popcount(static_cast<unsigned>(at(image, position)));
    require(contents.units_left == units_left && units_left <= 64,
            "the units left are the 1 bits of bytes 15-22");
    require(extract_card_code(image) ==
                hex_bytes(static_cast<std::uint8_t>(at(image, 3) ^ settings::code_mask_high),
                          static_cast<std::uint8_t>(at(image, 4) ^ settings::code_mask_low)),
            "the card code is bytes 3-4 less the code masks");
}

void check_fields_round_trip(const CardImage& image) {
    const CardFields fields = card_fields_of(image);
    const CardImage encoded = encode_card_image(fields);
    require(card_fields_of(encoded) == fields, "a card's fields encode and decode back");
    require(masked_image_bytes(encoded).size() == 22, "a card goes on the line as 22 bytes");
    for (int position : {1, 2, 3, 4, 5, 6, 9, 15, 16, 17, 18, 19, 20, 21, 22})
        require(at(encoded, position) == at(image, position), "the encoder keeps the field bytes");
}

void check_programming(const CardImage& image, FuzzInput& form) {
    const std::string old_code = card_code_text(form.word());
    const std::string new_code = card_code_text(form.word());
    const int duration = form.byte();
    const CardType type = form.byte() % 2 ? CardType::master : CardType::client;
    const int number = form.word() % 1000;
    const int month = 1 + form.byte() % 12;
    const int year = 1970 + form.word() % 300;

    const ProgrammingBlock block =
        build_programming_block(old_code, {.code = card_code_value(new_code),
                                           .unit_duration = duration,
                                           .type_byte = type_byte_of(type),
                                           .card_number = number,
                                           .month = month,
                                           .year = year});
    require(hex_bytes(block.bytes[0], block.bytes[1]) == old_code, "bytes 1-2 are the old code");
    require(hex_bytes(block.bytes[10], block.bytes[11]) == new_code,
            "bytes 11-12 are the new code in clear");
    require(block.bytes[9] == 0x00 && block.bytes[12] == 0xFF, "bytes 10 and 13 are fixed");

    CardImage written = image;
    apply_programming_block(written, block);
    const CardFields card = card_fields_of(written);
    require(card_code_text(card.code) == new_code && extract_card_code(written) == new_code,
            "the card reads back the new code");
    require(card.unit_duration == duration && card.card_number == number,
            "the card reads back the duration and the number");
    require(card.type_byte == (type == CardType::master ? master_type_byte : client_type_byte),
            "the card reads back its type");
    require(card.month == month && card.year == 1999 + ((year - 1999) % 16 + 16) % 16,
            "the card reads back the month and the year modulo 16");
    const CardContents contents = decode_card_image(written);
    require(contents.errors == 0 && contents.type == type, "a written card has no error");
}

void check(FuzzInput input) {
    CardImage image;
    for (std::uint8_t& byte : image.bytes)
        byte = static_cast<std::uint8_t>(input.byte() ^ settings::image_mask);
    check_decoded(image);
    check_fields_round_trip(image);
    check_programming(image, input);
}

}  // namespace
}  // namespace station

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    station::check(station::FuzzInput(data, size));
    return 0;
}
