#include "base/numbers.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/errors.h"

namespace station {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    return pos;
}

// The terminal front end may switch to the operator's locale, where the decimal point can be a
// comma; the station's numbers always use a point.
double parse_in_c_locale(const std::string& number) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(number.c_str(), nullptr, c_locale);
}

}  // namespace

double decimal_value(std::string_view text) {
    std::size_t pos = text.find_first_not_of(" \t");
    if (pos == std::string_view::npos) return 0;

    std::string number;
    if (text[pos] == '+' || text[pos] == '-') number += text[pos++];
    const std::size_t whole_end = skip_digits(text, pos);
    number += text.substr(pos, whole_end - pos);
    bool any_digit = whole_end > pos;
    pos = whole_end;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fraction_end = skip_digits(text, pos + 1);
        any_digit = any_digit || fraction_end > pos + 1;
        number += text.substr(pos, fraction_end - pos);
        pos = fraction_end;
    }
    if (!any_digit) return 0;

    // An exponent counts only when digits follow its letter and sign.
    if (pos < text.size() &&
        (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
        std::size_t digits = pos + 1;
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
        const std::size_t exponent_end = skip_digits(text, digits);
        if (exponent_end > digits) {
            number += 'e';
            number += text.substr(pos + 1, exponent_end - pos - 1);
        }
    }

    const double value = parse_in_c_locale(number);
    if (std::isinf(value)) raise_error(error::overflow);
    return value;
}

int to_whole_number(double value) {
    const double rounded = std::nearbyint(value);  // the default rounding: halves to even
    if (!(rounded >= -32768 && rounded <= 32767)) raise_error(error::overflow);
    return static_cast<int>(rounded);
}

std::string card_number_after(std::string_view number_text) {
    const double value = std::clamp(decimal_value(number_text), 0.0, double(highest_card_number));
    const int number = static_cast<int>(std::nearbyint(value));
    return three_digits(number < highest_card_number ? number + 1 : 1);
}

}  // namespace station
