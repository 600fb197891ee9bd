// Text from the ledger as each output takes it: a field of CSV, a string of JSON, or text safe to
// print on a terminal (a ledger's fields are outside input: an escape sequence in a host name
// must not reach the manager's terminal).
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace station {

// Each appends `text` in its form to `out`, where a record is gathered to go out in one write.
// Quoted with doubled quotes when it holds a comma, a quote, CR or LF.
void append_csv_field(std::string& out, std::string_view field);
// In double quotes, escaped; bytes that are not UTF-8 become U+FFFD.
void append_json_string(std::string& out, std::string_view text);
// With control characters and bytes that are not UTF-8 shown as '?'.
void append_printable(std::string& out, std::string_view text);

// The same, written to `out` at once.
inline void write_csv_field(std::ostream& out, std::string_view field) {
    std::string text;
    append_csv_field(text, field);
    out << text;
}
inline void write_json_string(std::ostream& out, std::string_view text) {
    std::string quoted;
    append_json_string(quoted, text);
    out << quoted;
}
inline void write_printable(std::ostream& out, std::string_view text) {
    std::string shown;
    append_printable(shown, text);
    out << shown;
}

}  // namespace station
