#include "card/programming_form.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace station {

namespace {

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

void settle_unit_duration(FormValues& form) {
    const std::string& text = form.unit_duration;
    // A duration a card holds as it is written, such as "5" from the site file, keeps its text.
    const bool card_holds_text = !text.empty() &&
                                 text.find_first_not_of("0123456789") == std::string::npos &&
                                 decimal_value(text) <= longest_unit_duration;
    if (!card_holds_text) form.unit_duration = three_digits(form_unit_duration(form));
}

int form_card_number(const FormValues& form) {
    return form_number(form.card_number, 0, highest_card_number);
}

CardFacts card_facts_of_form(const FormValues& form, CardType type) {
    CardFacts facts;
    facts.type = type == CardType::master ? "master" : "client";
    facts.number = three_digits(form_card_number(form));
    facts.unit_duration = three_digits(form_unit_duration(form));
    return facts;
}

ProgrammingBlock programming_block_of_form(const FormValues& form, std::string_view old_code,
                                           CardType type, const ClockReading& today) {
    return build_programming_block(old_code, {.code = card_code_value(form.new_code),
                                              .unit_duration = form_unit_duration(form),
                                              .type_byte = type_byte_of(type),
                                              .card_number = form_card_number(form),
                                              .month = today.month,
                                              .year = today.year});
}

}  // namespace station
