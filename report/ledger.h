// The site's ledger REGISTRE.CSV (files/ledger.h writes it) as the report reads it: one CSV record
// a line under a fixed header, one record for each step of a card operation and how it ended.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "report/period.h"

namespace station {

enum class Column {
    time,
    host,
    terminal,
    port,
    device,
    reader,
    operation,
    outcome,
    card_type,
    card_number,
    unit_duration,
    card_date,
    units_left,
    error_count,
    log_number,
    operation_id,
};
inline constexpr std::size_t ledger_columns = 16;
// The ledger's header line (ledger_header, files/ledger.h), field by field.
inline constexpr std::array<std::string_view, ledger_columns> column_names = {
    "time",       "host",        "terminal",   "port",         "device",        "reader",
    "operation",  "outcome",     "card_type",  "card_number",  "unit_duration", "card_date",
    "units_left", "error_count", "log_number", "operation_id",
};

// The fields of one CSV record, unquoted; they point into `scratch` or the record itself.
using LedgerFields = std::array<std::string_view, ledger_columns>;

// Splits one CSV record (RFC 4180: a quoted field may hold commas, line ends and doubled
// quotes) into its 16 fields; false for any other number of fields or a stray quote. Quoted
// fields are unquoted into `scratch`.
bool split_ledger_fields(std::string_view record, LedgerFields& fields, std::string& scratch);

// Whether the fields are the ledger's header line.
bool is_ledger_header(const LedgerFields& fields);

enum class Operation { read, program, erase, recharge };
enum class Outcome {
    read,
    blank,
    abandoned,
    dialogue,
    started,
    written,
    refused,
    failed,
    unknown,
    incomplete,
    done,
};
enum class CardKind { none, master, client, unknown };

// What the report needs of a record; the views point into the fields it came from.
struct LedgerRecord {
    Day day = 0;     // the station's local date
    int second = 0;  // of that day, on the station's clock
    std::string_view host, terminal;
    Operation operation = Operation::read;
    Outcome outcome = Outcome::read;
    CardKind card_type = CardKind::none;
    int card_number = -1;  // -1 when empty
    int log_number = -1;
    std::string_view operation_id;
};

// The record the fields hold, or nothing when a value is not one the ledger writes: a time
// that is not ISO 8601 with its offset, an operation or outcome unknown, or a number that is
// not three digits.
std::optional<LedgerRecord> ledger_record_from(const LedgerFields& fields);

std::string_view operation_name(Operation operation);
std::string_view outcome_name(Outcome outcome);

}  // namespace station
