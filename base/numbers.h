// Numbers in the station's files and form fields are read as the station always read them: the
// decimal text at the start of a line, and 0 for a text that does not begin with a number.
#pragma once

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

}  // namespace station
