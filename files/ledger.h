// REGISTRE.CSV, the site's ledger: one CSV record for every card operation and how it ended,
// beside the site file and the programming log, shared by every station of the installation.
// Each record is appended in one write and flushed, under the installation directory's lock; a
// torn last line is cut off before the next record goes on. The operations' closing records also
// go to the system log, one line each, with fields for monitoring a fleet of stations. No record
// holds an access code or a card code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/platform.h"
#include "reader/reader_link.h"

namespace station {

inline constexpr std::string_view ledger_file_name = "REGISTRE.CSV";
inline constexpr std::string_view ledger_header =
    "time,host,terminal,port,device,reader,operation,outcome,card_type,card_number,"
    "unit_duration,card_date,units_left,error_count,log_number,operation_id";

enum class Operation { read, program, erase, recharge };

enum class Outcome {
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

std::string_view operation_name(Operation operation);
std::string_view outcome_name(Outcome outcome);

// What a record says of the card; an empty text is not known.
struct CardFacts {
    std::string type;           // master, client, unknown
    std::string number;         // three digits
    std::string unit_duration;  // three digits
    std::string date;           // read: as the read screen shows it (CP850)
    std::string units_left;     // read
    std::string error_count;    // read
};

struct LedgerRecord {
    Operation operation = Operation::read;
    Outcome outcome = Outcome::read;
    CardFacts card;
    std::string log_number;  // program: the validation's MEM.DAT number
    std::string operation_id;
    ClockReading time;
};

// The ledger's writer for one station: it names the station in every record, from its identity
// and the reader link's port, device and identification as they are when the record is written.
class Ledger {
  public:
    Ledger(Platform& platform, const ReaderLink& link, StationIdentity identity);

    // An id for the records of one operation, unique across stations and runs.
    std::string new_operation_id();

    // Appends the record under the installation's lock, and sends the closing ones to the
    // system log. The file error when it cannot be written.
    void write(const LedgerRecord& record);
    // The same for a caller that holds the lock already (the lock is not reentrant).
    void write_under_lock(const LedgerRecord& record);

    // The record's CSV line, without its line end.
    std::string csv_line(const LedgerRecord& record) const;
    // The system log's line for a closing record.
    JournalLine journal_line(const LedgerRecord& record) const;

    Platform& platform() { return platform_; }

  private:
    Platform& platform_;
    const ReaderLink& link_;
    StationIdentity identity_;
    unsigned long operations_ = 0;
};

// One card operation's records: the `started` one, then its closing one. Left without its closing
// record (an error raised on the line goes up to the trap) once the block or the command has
// reached the reader, it writes `unknown`: the card may have been written; left so before that,
// `dialogue`. The error itself goes on.
class OperationRecord {
  public:
    OperationRecord(Ledger& ledger, Operation operation, CardFacts card = {});
    ~OperationRecord();
    OperationRecord(const OperationRecord&) = delete;
    OperationRecord& operator=(const OperationRecord&) = delete;

    CardFacts& card() { return record_.card; }
    // The `started` record, now or, inside a step that holds the lock, with the clock reading
    // and the log number of that step.
    void start();
    void start_under_lock(const ClockReading& time, std::string log_number);
    // From here on the reader may act on what it was sent.
    void reached_reader() { reached_reader_ = true; }
    // The one record of an operation that ends without a start, or the closing one.
    void end(Outcome outcome);
    void end_under_lock(Outcome outcome, const ClockReading& time, std::string log_number);

  private:
    Ledger& ledger_;
    LedgerRecord record_;
    bool started_ = false;
    bool ended_ = false;
    bool reached_reader_ = false;
};

}  // namespace station
