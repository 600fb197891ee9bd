// REGISTRE.CSV, the site's ledger: one CSV record for every card operation and how it ended,
// beside the site file and the programming log, shared by every station of the installation
// (card/operation_record.h writes the operations' records).
// Each record is appended in one write and flushed, under the installation directory's lock; a
// torn last line is cut off before the next record goes on. The operations' closing records also
// go to the system log, one line each, with fields for monitoring a fleet of stations. No record
// holds an access code or a card code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/station_identity.h"
#include "files/site_lock.h"

namespace station {

class Platform;
struct JournalLine;

inline constexpr std::string_view ledger_file_name = "REGISTRE.CSV";
inline constexpr std::string_view ledger_header =
    "time,host,terminal,port,device,reader,operation,outcome,card_type,card_number,"
    "unit_duration,card_date,units_left,error_count,log_number,operation_id";

enum class CardOperation { read, program, erase, recharge };

enum class OperationOutcome {
    started,     // program, erase, recharge: sent to the reader (program: validated)
    incomplete,  // program: validated without both codes, nothing sent
    read,        // read: a master or client card decoded
    blank,       // read, erase: a blank or unknown card
    written,     // program, erase: the reader reported the card written
    done,        // recharge: the reader reported it done
    refused,     // program, erase: the card's code is not the reader's
    failed,      // recharge: the reader reported a failure
    dialogue,    // no image, or a byte of the block not taken: nothing reached the card
    abandoned,   // Esc before the card
    unknown,     // the line failed after the block or the command reached the reader
};

std::string_view card_operation_name(CardOperation operation);
std::string_view operation_outcome_name(OperationOutcome outcome);

// What a record says of the card; an empty text is not known.
struct CardFacts {
    std::string type;           // master, client, unknown
    std::string number;         // three digits
    std::string unit_duration;  // three digits
    std::string date;           // read: as the read screen shows it (CP850)
    std::string units_left;     // read
    std::string error_count;    // read
};

// One record: the operation, its card, and the station that made it.
struct LedgerEntry {
    ClockReading time;
    StationIdentity station;
    int port = 0;        // 1 COM1, 2 COM2, 0 none
    std::string device;  // the port's device, as configured
    std::string reader;  // the reader's identification as the status line shows it (CP850)
    CardOperation operation = CardOperation::read;
    OperationOutcome outcome = OperationOutcome::read;
    CardFacts card;
    std::string log_number;  // program: the validation's MEM.DAT number
    std::string operation_id;
};

// The record's CSV line, without its line end.
std::string ledger_csv_line(const LedgerEntry& record);
// The system log's line for a record that ends an operation.
JournalLine ledger_journal_line(const LedgerEntry& record);

// Appends the record to the ledger of the locked installation directory. The file error when the
// ledger cannot be written.
void append_ledger_record(const SiteLock& lock, const LedgerEntry& record);

}  // namespace station
