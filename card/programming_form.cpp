#include "card/programming_form.h"

#include <algorithm>
#include <cmath>

#include "console/numbers.h"
#include "ui/form.h"

namespace station {

namespace {

constexpr int highest_card_number = 999;
constexpr int longest_unit_duration = 255;

// A number of the form read as the station reads numbers (the decimal value at the start of the
// text, 0 when there is none), to the nearest whole number and held within low..high, so that a
// site file holding " 12", "7.5" or "1500" still gives a number a card can hold.
int form_number(const std::string& text, int low, int high) {
    const double value = std::clamp(decimal_value(text), double(low), double(high));
    return static_cast<int>(std::nearbyint(value));
}

int form_unit_duration(const FormValues& form) {
    return form_number(form.unit_duration, 0, longest_unit_duration);
}

}  // namespace

std::string three_digits(int value) {
    return zero_padded(std::to_string(value), 3);
}

void settle_unit_duration(FormValues& form) {
    form.unit_duration = three_digits(form_unit_duration(form));
}

int form_card_number(const FormValues& form) {
    return form_number(form.card_number, 0, highest_card_number);
}

std::string card_number_after(std::string_view number_text) {
    const int card_number = form_number(std::string(number_text), 0, highest_card_number);
    return three_digits(card_number < highest_card_number ? card_number + 1 : 1);
}

ProgrammingBlock programming_block_of_form(const FormValues& form, std::string_view old_code,
                                           CardType type, const ClockReading& today) {
    return build_programming_block(old_code, form.new_code, form_unit_duration(form), type,
                                   form_card_number(form), today.month, today.year);
}

}  // namespace station
