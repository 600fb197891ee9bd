// Numbers in the station's files and form fields are read as the station always read them: the
// decimal text at the start of a line, and 0 for a text that does not begin with a number.
#pragma once

#include <string>
#include <string_view>

namespace station {

// The number at the start of `text`: leading blanks and tabs skipped, an optional sign, digits,
// an optional fraction and an optional exponent (E or D, with an optional sign). Whatever follows
// is ignored; a text that does not begin with a number is 0. Error 6 when the value is beyond
// what a double holds (such as "1E400"); a value too small to hold is 0.
double decimal_value(std::string_view text);

// `value` as a 16-bit whole number, rounded to the nearest, halves to the even neighbour.
// Error 6 outside -32768..32767.
int to_whole_number(double value);

// Card numbers, as cards, the form, the site file and the log hold them: 0-999, three digits.
inline constexpr int highest_card_number = 999;

// A card number or unit duration as the station shows it: at least three digits, leading zeros.
inline std::string three_digits(int value) {
    const std::string digits = std::to_string(value);
    return std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// The number of the card after card `number_text`, read as a number of the form is (held within
// 0-999, to the nearest whole number): one more, or 1 after the highest, in three digits.
std::string card_number_after(std::string_view number_text);

}  // namespace station
