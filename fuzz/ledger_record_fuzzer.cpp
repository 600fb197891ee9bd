// A line of the ledger or of MEM.DAT as the report reads it: any bytes may stand in it. A line
// that splits into the ledger's sixteen fields splits again into the same fields once they are
// written back as CSV; a record read from it has a time of the day and numbers of three digits;
// a MEM.DAT line read has a time of the day and a number of at most three digits.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "report/ledger.h"
#include "report/logged_validation.h"
#include "report/text_forms.h"

namespace station {
namespace {

void check_ledger_line(std::string_view line) {
    LedgerFields fields;
    std::string scratch;
    if (!split_ledger_fields(line, fields, scratch)) return;
    std::ostringstream written;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) written << ',';
        write_csv_field(written, fields[i]);
    }
    const std::string again_text = written.str();
    LedgerFields again;
    std::string again_scratch;
    require(split_ledger_fields(again_text, again, again_scratch),
            "fields written back as CSV split again");
    require(again == fields, "fields written back as CSV split into the same fields");
    if (const auto record = ledger_record_from(fields)) {
        require(record->second >= 0 && record->second <= 86400, "a record's time is of the day");
        require(record->card_number >= -1 && record->card_number <= 999 &&
                    record->log_number >= -1 && record->log_number <= 999,
                "a record's numbers have three digits");
    }
}

void check_log_line(std::string_view line) {
    const auto logged = logged_validation_from(line);
    if (!logged) return;
    require(logged->second >= 0 && logged->second <= 86400, "a line's time is of the day");
    require(logged->number >= 0 && logged->number <= 999, "a logged number has three digits");
}

}  // namespace
}  // namespace station

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = station::as_text(data, size);
    station::check_ledger_line(text);
    station::check_log_line(text);
    return 0;
}
