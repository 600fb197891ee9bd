#include "ui/form_values.h"

#include <array>

#include "base/errors.h"

namespace station {

namespace {

// The values in the order of the fields.
constexpr std::array<std::string FormValues::*, boxed_fields.size()> value_of_field = {
    &FormValues::old_code, &FormValues::new_code, &FormValues::card_number,
    &FormValues::unit_duration, &FormValues::button};

template <typename Values>
auto& value(Values& values, FormField field) {
    const auto index = static_cast<std::size_t>(field);
    if (index >= value_of_field.size()) raise_error(error::subscript_out_of_range);
    return values.*value_of_field[index];
}

}  // namespace

std::string& FormValues::operator[](FormField field) {
    return value(*this, field);
}

const std::string& FormValues::operator[](FormField field) const {
    return value(*this, field);
}

}  // namespace station
