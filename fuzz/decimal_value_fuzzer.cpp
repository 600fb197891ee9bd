// Numbers as the station reads them from its files and fields, any text. Reading fails only with
// error 6 (a value beyond a double); a value read is finite, blanks before it change nothing, a
// minus sign before a number gives its negation, and rounding it to a whole number either fails
// with error 6 or gives a 16-bit value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/numbers.h"
#include "fuzz/fuzz_support.h"

namespace station {
namespace {

// The value of `text`, or nullopt for error 6.
std::optional<double> value_of(std::string_view text) {
    try {
        return decimal_value(text);
    } catch (const StationError& e) {
        require(e.code == error::overflow, "reading a number fails only with error 6");
        return std::nullopt;
    }
}

bool starts_a_number(std::string_view text) {
    return !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '.');
}

void check(std::string_view text) {
    const std::optional<double> value = value_of(text);
    require(value_of(std::string(" \t ").append(text)) == value, "leading blanks change nothing");
    if (starts_a_number(text)) {
        const std::optional<double> negated = value_of('-' + std::string(text));
        require(negated.has_value() == value.has_value() && (!value || *negated == -*value),
                "a minus sign negates the number");
    }
    if (!value) return;
    require(std::isfinite(*value), "a number read is finite");
    try {
        const int whole = to_whole_number(*value);
        require(whole >= -32768 && whole <= 32767 && std::fabs(whole - *value) <= 0.5,
                "a whole number is the nearest 16-bit value");
    } catch (const StationError& e) {
        require(e.code == error::overflow, "rounding fails only with error 6");
        require(!(*value > -32768.5 && *value < 32767.5), "only values beyond 16 bits fail");
    }
}

}  // namespace
}  // namespace station

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    station::check(station::as_text(data, size));
    return 0;
}
