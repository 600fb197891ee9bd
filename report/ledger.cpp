/*
 * Turns the text of one CSV record into checked values in two steps: split_ledger_fields cuts it
 * into views, and ledger_record_from converts the fields the report works with. Unquoted text is
 * not copied, so the record and the caller's scratch string must both stay unchanged while the
 * fields, or a LedgerRecord made from them, are in use. Text that breaks a rule is reported by the
 * return value, false or nothing.
 */
#include "report/ledger.h"

#include "report/digits.h"

namespace station {

namespace {

// Both name tables are indexed by the value of their enum in report/ledger.h, when reading and
// when writing, so a name added or moved here needs the same change there.
constexpr std::array<std::string_view, 4> operation_names = {"read", "program", "erase",
                                                             "recharge"};
constexpr std::array<std::string_view, 11> outcome_names = {
    "read",    "blank",  "abandoned", "dialogue",   "started", "written",
    "refused", "failed", "unknown",   "incomplete", "done",
};

// The position of the matching name becomes the enum's value: "erase" is at index 2 and gives
// Operation::erase. The match is exact, so capitals or a space beside the word give nothing.
template <typename Enum, std::size_t count>
std::optional<Enum> named(std::string_view text, const std::array<std::string_view, count>& names) {
    for (std::size_t i = 0; i < count; ++i)
        if (names[i] == text) return static_cast<Enum>(i);
    return std::nullopt;
}

// Empty for none, else exactly three digits; false for anything else.
bool three_digits(std::string_view text, int& value) {
    // Set first, so that an empty field succeeds with -1, a value no three digits can give. "007"
    // gives 7, while "7" is refused for its length.
    value = -1;
    if (text.empty()) return true;
    if (text.size() != 3) return false;
    value = digits_at(text, 0, 3);
    return value >= 0;
}

// 2027-01-03T18:05:31+01:00 (or Z for UTC): the local date and second of the day.
bool read_time(std::string_view text, Day& day, int& second) {
    // The length is settled first, as the fixed positions read below must exist: 25 characters
    // with an offset, 20 with Z.
    if (text.size() != 25 && text.size() != 20) return false;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return false;
    const int year = digits_at(text, 0, 4), month = digits_at(text, 5, 2),
              day_of_month = digits_at(text, 8, 2), hour = digits_at(text, 11, 2),
              minute = digits_at(text, 14, 2), seconds = digits_at(text, 17, 2);
    // Month and day are left to day_of, which refuses those out of range. Second 60 passes, as a
    // leap second has it.
    if (year < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || seconds < 0 ||
        seconds > 60)
        return false;
    // The offset is checked for its form and then left out of the result: day and second stay
    // those written in the text.
    if (text.size() == 20) {
        if (text[19] != 'Z') return false;
    } else if ((text[19] != '+' && text[19] != '-') || text[22] != ':' ||
               digits_at(text, 20, 2) < 0 || digits_at(text, 23, 2) < 0) {
        return false;
    }
    const auto date = day_of(year, month, day_of_month);
    if (!date) return false;
    day = *date;
    // 18:05:31 gives 64800 + 300 + 31 = 65131.
    second = hour * 3600 + minute * 60 + seconds;
    return true;
}

// A field of a CSV record and where it ends: at the comma after it, or the record's end.
struct CsvField {
    std::string_view text;
    std::size_t end;
};

// The quoted field whose opening quote is at `at`, unquoted into `scratch`; nothing without its
// closing quote.
std::optional<CsvField> quoted_field_at(std::string_view record, std::size_t at,
                                        std::string& scratch) {
    // Scratch may already hold earlier fields of the same record, so this one begins at its
    // present end.
    const std::size_t start = scratch.size();
    for (++at; at < record.size(); ++at) {
        if (record[at] != '"') {
            scratch.push_back(record[at]);
        } else if (at + 1 < record.size() && record[at + 1] == '"') {
            // A doubled quote stands for one: "a""b",c gives a"b and ends at index 6, the comma.
            scratch.push_back('"');
            ++at;
        } else {
            return CsvField{std::string_view(scratch).substr(start), at + 1};
        }
    }
    return std::nullopt;
}

// The field starting at `at`; nothing for a stray quote in an unquoted field.
std::optional<CsvField> field_at(std::string_view record, std::size_t at, std::string& scratch) {
    if (at < record.size() && record[at] == '"') return quoted_field_at(record, at, scratch);
    const std::size_t comma = record.find(',', at);
    // After a last comma `at` equals the record's size; find then gives npos and the field is
    // empty, not missing.
    const std::size_t end = comma == std::string_view::npos ? record.size() : comma;
    const std::string_view text = record.substr(at, end - at);
    if (text.find('"') != std::string_view::npos) return std::nullopt;
    return CsvField{text, end};
}

// Which outcomes each operation's records have.
bool outcome_fits(Operation operation, Outcome outcome) {
    // Only programming can be incomplete, and only reading or erasing can end in blank. A pair not
    // listed here makes ledger_record_from refuse the whole record.
    switch (operation) {
        case Operation::read:
            return outcome == Outcome::read || outcome == Outcome::blank ||
                   outcome == Outcome::abandoned || outcome == Outcome::dialogue;
        case Operation::program:
        case Operation::erase:
            return outcome == Outcome::started || outcome == Outcome::written ||
                   outcome == Outcome::refused || outcome == Outcome::failed ||
                   outcome == Outcome::dialogue || outcome == Outcome::abandoned ||
                   outcome == Outcome::unknown ||
                   (outcome == Outcome::incomplete && operation == Operation::program) ||
                   (outcome == Outcome::blank && operation == Operation::erase);
        case Operation::recharge:
            return outcome == Outcome::started || outcome == Outcome::done ||
                   outcome == Outcome::failed || outcome == Outcome::abandoned ||
                   outcome == Outcome::unknown;
    }
    return false;
}

}  // namespace

bool split_ledger_fields(std::string_view record, LedgerFields& fields, std::string& scratch) {
    // Fields split earlier with the same scratch lose their unquoted text here.
    scratch.clear();
    // Unquoted fields are never longer than the record: the views into it stay valid.
    scratch.reserve(record.size());
    std::size_t count = 0;
    for (std::size_t at = 0;; ++at) {  // at the start of a field, past its comma
        // Checked before storing, so a seventeenth field is refused instead of being written past
        // the array.
        if (count == ledger_columns) return false;
        const auto field = field_at(record, at, scratch);
        if (!field) return false;
        fields[count++] = field->text;
        at = field->end;
        // A last comma does not end the loop: it leads round to one more field, an empty one,
        // which counts towards the 16.
        if (at == record.size()) return count == ledger_columns;
        if (record[at] != ',') return false;  // text after a closing quote
    }
}

bool is_ledger_header(const LedgerFields& fields) {
    return fields == column_names;
}

std::optional<LedgerRecord> ledger_record_from(const LedgerFields& fields) {
    LedgerRecord record;
    const auto field = [&fields](Column column) {
        return fields[static_cast<std::size_t>(column)];
    };
    if (!read_time(field(Column::time), record.day, record.second)) return std::nullopt;
    const auto operation = named<Operation>(field(Column::operation), operation_names);
    const auto outcome = named<Outcome>(field(Column::outcome), outcome_names);
    if (!operation || !outcome || !outcome_fits(*operation, *outcome)) return std::nullopt;
    record.operation = *operation;
    record.outcome = *outcome;
    // An empty type is accepted and leaves CardKind::none, which is distinct from the word
    // "unknown"; a word outside these three refuses the record.
    const std::string_view type = field(Column::card_type);
    if (type == "master") {
        record.card_type = CardKind::master;
    } else if (type == "client") {
        record.card_type = CardKind::client;
    } else if (type == "unknown") {
        record.card_type = CardKind::unknown;
    } else if (!type.empty()) {
        return std::nullopt;
    }
    if (!three_digits(field(Column::card_number), record.card_number) ||
        !three_digits(field(Column::log_number), record.log_number))
        return std::nullopt;
    record.host = field(Column::host);
    record.terminal = field(Column::terminal);
    record.operation_id = field(Column::operation_id);
    return record;
}

std::string_view operation_name(Operation operation) {
    return operation_names[static_cast<std::size_t>(operation)];
}

std::string_view outcome_name(Outcome outcome) {
    return outcome_names[static_cast<std::size_t>(outcome)];
}

}  // namespace station
