// Text from the ledger as each output takes it: a field of CSV, a string of JSON, or text safe to
// print on a terminal (a ledger's fields are outside input: an escape sequence in a host name
// must not reach the manager's terminal).
#pragma once

#include <ostream>
#include <string_view>

namespace station {

// Quoted with doubled quotes when it holds a comma, a quote, CR or LF.
void write_csv_field(std::ostream& out, std::string_view field);
// In double quotes, escaped; bytes that are not UTF-8 become U+FFFD.
void write_json_string(std::ostream& out, std::string_view text);
// With control characters and bytes that are not UTF-8 shown as '?'.
void write_printable(std::ostream& out, std::string_view text);

}  // namespace station
