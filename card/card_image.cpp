#include "card/card_image.h"

#include <bit>
#include <cstdio>

#include "base/errors.h"
#include "card/system_settings.h"

namespace station {

namespace {

// Image and block positions, counted from 1 as the layouts are written down.
std::uint8_t& at(CardImage& image, int position) {
    return image.bytes[position - 1];
}
std::uint8_t at(const CardImage& image, int position) {
    return image.bytes[position - 1];
}
std::uint8_t& at(ProgrammingBlock& block, int position) {
    return block.bytes[position - 1];
}
std::uint8_t at(const ProgrammingBlock& block, int position) {
    return block.bytes[position - 1];
}

std::uint8_t high_byte(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> 8);
}
std::uint8_t low_byte(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
std::uint8_t high_nibble(std::uint8_t byte) {
    return static_cast<std::uint8_t>(byte >> 4);
}
std::uint8_t low_nibble(std::uint8_t byte) {
    return static_cast<std::uint8_t>(byte & 0x0F);
}
std::uint8_t nibbles(int high, int low) {
    return static_cast<std::uint8_t>((high << 4) | low);
}

// Card number 0-999 as binary-coded decimal over two bytes, the thousands nibble always 0.
void put_card_number(std::uint8_t& first, std::uint8_t& second, int number) {
    number %= 1000;
    first = nibbles(0, number / 100);
    second = nibbles(number / 10 % 10, number % 10);
}

int card_number_of(std::uint8_t first, std::uint8_t second) {
    auto digit = [](std::uint8_t nibble) { return nibble > 9 ? 9 : nibble; };
    return digit(low_nibble(first)) * 100 + digit(high_nibble(second)) * 10 +
           digit(low_nibble(second));
}

std::uint8_t date_byte(int month, int year) {
    return nibbles(month & 0x0F, year_on_card(year) - first_card_year);
}

std::uint8_t masked_code_high(std::uint16_t code) {
    return static_cast<std::uint8_t>(high_byte(code) ^ settings::code_mask_high);
}
std::uint8_t masked_code_low(std::uint16_t code) {
    return static_cast<std::uint8_t>(low_byte(code) ^ settings::code_mask_low);
}

std::uint16_t stored_code(const CardImage& image) {
    const int high = at(image, 3) ^ settings::code_mask_high;
    const int low = at(image, 4) ^ settings::code_mask_low;
    return static_cast<std::uint16_t>(high << 8 | low);
}

std::uint8_t toggle_image_mask(std::uint8_t byte) {
    return static_cast<std::uint8_t>(byte ^ settings::image_mask);
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

CardImage unmasked_image(std::string_view bytes) {
    CardImage image;
    for (std::size_t i = 0; i < image.bytes.size() && i < bytes.size(); ++i)
        image.bytes[i] = toggle_image_mask(static_cast<std::uint8_t>(bytes[i]));
    return image;
}

std::string masked_image_bytes(const CardImage& image) {
    std::string bytes;
    for (std::uint8_t byte : image.bytes)
        bytes.push_back(static_cast<char>(toggle_image_mask(byte)));
    return bytes;
}

int count_one_bits(unsigned long long value) {
    return std::popcount(value);
}

std::string_view month_name(int month) {
    if (month == 0) return {};
    if (month < 1 || month > 12) raise_error(error::month_past_end);
    return month_names[month - 1];
}

CardType card_type_of(std::uint8_t type_byte) {
    if (type_byte == master_type_byte) return CardType::master;
    if (type_byte == client_type_byte) return CardType::client;
    return CardType::unknown;
}

std::string card_code_text(std::uint16_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(code));
    return text;
}

bool is_card_code(std::string_view text) {
    if (text.size() != 4) return false;
    for (char c : text)
        if (hex_digit_value(c) < 0) return false;
    return true;
}

std::uint16_t card_code_value(std::string_view text) {
    unsigned value = 0;
    for (char c : text) value = value * 16 + static_cast<unsigned>(hex_digit_value(c));
    return static_cast<std::uint16_t>(value);
}

CardImage encode_card_image(const CardFields& card) {
    CardImage image;
    at(image, 1) = high_byte(card.manufacturer);
    at(image, 2) = low_byte(card.manufacturer);
    at(image, 3) = masked_code_high(card.code);
    at(image, 4) = masked_code_low(card.code);
    at(image, 5) = static_cast<std::uint8_t>(card.unit_duration & 0xFF);
    at(image, 6) = card.type_byte;
    put_card_number(at(image, 7), at(image, 8), card.card_number);
    at(image, 9) = date_byte(card.month, card.year);
    at(image, 10) = 0x00;
    at(image, 11) = high_byte(card.code);
    at(image, 12) = low_byte(card.code);
    // The low nibble is never read; a written card has it set, as the block sets it.
    at(image, 13) = nibbles(card.error_bits & 0x0F, 0x0F);
    at(image, 14) = 0x00;
    for (int i = 0; i < 8; ++i)
        at(image, 15 + i) = static_cast<std::uint8_t>(card.usage_bits >> (8 * (7 - i)));
    return image;
}

CardFields card_fields_of(const CardImage& image) {
    CardFields card;
    card.manufacturer = static_cast<std::uint16_t>(at(image, 1) << 8 | at(image, 2));
    card.code = stored_code(image);
    card.unit_duration = at(image, 5);
    card.type_byte = at(image, 6);
    card.card_number = card_number_of(at(image, 7), at(image, 8));
    card.month = high_nibble(at(image, 9));
    card.year = first_card_year + low_nibble(at(image, 9));
    card.error_bits = high_nibble(at(image, 13));
    card.usage_bits = 0;
    for (int i = 0; i < 8; ++i) card.usage_bits = card.usage_bits << 8 | at(image, 15 + i);
    return card;
}

CardContents decode_card_image(const CardImage& image) {
    const CardFields card = card_fields_of(image);
    CardContents contents;
    contents.type = card_type_of(card.type_byte);
    contents.manufacturer = card_code_text(card.manufacturer);
    contents.card_number = card.card_number;
    contents.unit_duration = card.unit_duration;
    contents.month = card.month;
    if (contents.type != CardType::unknown) contents.month_name = month_name(card.month);
    contents.year = card.year;
    contents.errors = 4 - count_one_bits(card.error_bits);
    contents.units_left = count_one_bits(card.usage_bits);
    return contents;
}

std::string extract_card_code(const CardImage& image) {
    return card_code_text(stored_code(image));
}

std::uint8_t type_byte_of(CardType type) {
    return type == CardType::master ? master_type_byte : client_type_byte;
}

ProgrammingBlock build_programming_block(std::string_view old_code, const CardFields& written) {
    CardFields card = written;
    card.error_bits = 0xF;
    const CardImage image = encode_card_image(card);

    const std::uint16_t old_value = card_code_value(old_code);
    ProgrammingBlock block;
    at(block, 1) = high_byte(old_value);
    at(block, 2) = low_byte(old_value);
    for (int position = 3; position <= 13; ++position) at(block, position) = at(image, position);
    return block;
}

void apply_programming_block(CardImage& image, const ProgrammingBlock& block) {
    for (int position = 3; position <= 13; ++position) at(image, position) = at(block, position);
}

}  // namespace station
