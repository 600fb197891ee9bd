// The programming form's values and the fields its boxes are indexed by. Start-up fills them,
// program card and erase card run the form on them; they last for the whole run.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace station {

// The form's fields in the order Enter walks them. `finished` comes after the button: the form
// was validated.
enum class FormField { old_code, new_code, card_number, unit_duration, button, finished };

// The fields that have a box, in their order: every field but `finished`.
inline constexpr std::array<FormField, 5> boxed_fields = {
    FormField::old_code, FormField::new_code, FormField::card_number, FormField::unit_duration,
    FormField::button};

// What a code field holds while nobody has entered it.
inline constexpr std::string_view code_not_entered = "????";

struct FormValues {
    std::string old_code;       // four hex digits, or code_not_entered
    std::string new_code;       // four hex digits, or code_not_entered
    std::string card_number;    // decimal digits, normally three
    std::string unit_duration;  // seconds per unit, decimal digits, normally three
    std::string button;         // what was typed on the button; nothing reads it

    // The value of a field's box; error 9 for `finished`, which has none.
    std::string& operator[](FormField field);
    const std::string& operator[](FormField field) const;
};

}  // namespace station
