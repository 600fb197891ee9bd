#include "files/ledger.h"

#include "base/cp850.h"
#include "base/files.h"
#include "base/journal.h"
#include "console/platform.h"

namespace station {

namespace {

// A field as a spreadsheet and any CSV reader take it: quoted when it holds a separator, a
// quote or a line end, a quote inside doubled.
std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string port_name(int port) {
    return port == 1 || port == 2 ? "COM" + std::to_string(port) : std::string();
}

// The status line shows "?????" until the reader has said what it is.
std::string reader_identification(const std::string& version) {
    return version == "?????" ? std::string() : cp850::to_utf8(version);
}

// "card 042", or "the card" when its number is not known.
std::string card_named(const CardFacts& card) {
    return card.number.empty() ? "the card" : "card " + card.number;
}

// "1 error", "2 errors".
std::string counted(const std::string& count, const std::string& thing) {
    return count + " " + thing + (count == "1" ? "" : "s");
}

std::string card_described(const CardFacts& card) {
    std::string text;
    if (!card.type.empty()) text = card.type + " card";
    if (!card.unit_duration.empty())
        text += (text.empty() ? "" : ", ") + ("unit " + card.unit_duration + " s");
    return text;
}

std::string message_of(const LedgerEntry& record) {
    const CardFacts& card = record.card;
    const std::string card_name = card_named(card);
    const bool erase = record.operation == CardOperation::erase;
    const std::string done_word = erase ? "erased" : "programmed";
    switch (record.operation) {
        case CardOperation::read:
            switch (record.outcome) {
                case OperationOutcome::read:
                    return card_name + " read: " + card_described(card) + ", " +
                           counted(card.units_left, "unit") + " left, " +
                           counted(card.error_count, "error") + ", dated " +
                           cp850::to_utf8(card.date);
                case OperationOutcome::blank:
                    return "card read: a blank or unknown card";
                case OperationOutcome::abandoned:
                    return "card read left with Esc before the card was read";
                default:
                    return "card read: no image from the reader (dialogue problem)";
            }
        case CardOperation::recharge:
            switch (record.outcome) {
                case OperationOutcome::done:
                    return "card recharged";
                case OperationOutcome::failed:
                    return "recharge failed: the reader reported a failure";
                case OperationOutcome::abandoned:
                    return "recharge left with Esc before the reader answered";
                case OperationOutcome::unknown:
                    return "the card may have been recharged: the line failed after the "
                           "recharge command reached the reader";
                default:
                    return "recharge started";
            }
        case CardOperation::program:
        case CardOperation::erase:
            break;
    }
    const std::string log_part =
        record.log_number.empty() ? "" : ", programming log number " + record.log_number;
    switch (record.outcome) {
        case OperationOutcome::written:
            return card_name + " " + done_word + ": " +
                   (erase ? "written again as a client card, " + card.unit_duration + " s a unit"
                          : card_described(card)) +
                   log_part;
        case OperationOutcome::refused:
            return card_name + " not " + done_word + ": its code is not the reader's";
        case OperationOutcome::dialogue:
            return card_name + " not " + done_word +
                   ": the reader did not take the block (dialogue problem)";
        case OperationOutcome::abandoned:
            return (erase ? "erasing " : "programming ") + card_name +
                   " left with Esc before the card was written";
        case OperationOutcome::unknown:
            return card_name + " may have been " + done_word +
                   ": the line failed after the block reached the reader" + log_part;
        case OperationOutcome::incomplete:
            return "programming validated without both codes: number " + card.number +
                   " given, nothing sent to the reader" + log_part;
        case OperationOutcome::blank:
            return "erasing: a blank or unknown card, not erased";
        case OperationOutcome::failed:
            return card_name + " not " + done_word + ": the reader reported a failure";
        default:
            return (erase ? "erasing " : "programming ") + card_name + " started";
    }
}

}  // namespace

std::string_view card_operation_name(CardOperation operation) {
    switch (operation) {
        case CardOperation::read:
            return "read";
        case CardOperation::program:
            return "program";
        case CardOperation::erase:
            return "erase";
        case CardOperation::recharge:
            return "recharge";
    }
    return "";
}

std::string_view operation_outcome_name(OperationOutcome outcome) {
    switch (outcome) {
        case OperationOutcome::started:
            return "started";
        case OperationOutcome::incomplete:
            return "incomplete";
        case OperationOutcome::read:
            return "read";
        case OperationOutcome::blank:
            return "blank";
        case OperationOutcome::written:
            return "written";
        case OperationOutcome::done:
            return "done";
        case OperationOutcome::refused:
            return "refused";
        case OperationOutcome::failed:
            return "failed";
        case OperationOutcome::dialogue:
            return "dialogue";
        case OperationOutcome::abandoned:
            return "abandoned";
        case OperationOutcome::unknown:
            return "unknown";
    }
    return "";
}

std::string ledger_csv_line(const LedgerEntry& record) {
    const CardFacts& card = record.card;
    const std::string fields[] = {
        iso_time_text(record.time),
        record.station.host,
        record.station.terminal,
        port_name(record.port),
        record.device,
        reader_identification(record.reader),
        std::string(card_operation_name(record.operation)),
        std::string(operation_outcome_name(record.outcome)),
        card.type,
        card.number,
        card.unit_duration,
        cp850::to_utf8(card.date),
        card.units_left,
        card.error_count,
        record.log_number,
        record.operation_id,
    };
    std::string line;
    for (const std::string& field : fields) {
        if (&field != fields) line += ',';
        line += csv_field(field);
    }
    return line;
}

JournalLine ledger_journal_line(const LedgerEntry& record) {
    JournalLine line{JournalLevel::info, message_of(record), {}};
    const auto add = [&](std::string_view name, const std::string& value) {
        if (!value.empty()) line.fields.push_back({std::string(name), value});
    };
    add("CARDSTATION_OPERATION", std::string(card_operation_name(record.operation)));
    add("CARDSTATION_OUTCOME", std::string(operation_outcome_name(record.outcome)));
    add("CARDSTATION_CARD_TYPE", record.card.type);
    add("CARDSTATION_CARD_NUMBER", record.card.number);
    add("CARDSTATION_UNIT_DURATION", record.card.unit_duration);
    add("CARDSTATION_LOG_NUMBER", record.log_number);
    add("CARDSTATION_OPERATION_ID", record.operation_id);
    add("CARDSTATION_PORT", port_name(record.port));
    add("CARDSTATION_DEVICE", record.device);
    add("CARDSTATION_READER", reader_identification(record.reader));
    return line;
}

void append_ledger_record(const SiteLock& lock, const LedgerEntry& record) {
    append_record(lock.directory() / ledger_file_name, ledger_header, ledger_csv_line(record));
}

}  // namespace station
