// The card operations' records in the site's ledger (files/ledger.h), each naming the station
// that made it: its identity, gathered once a start, and the reader link's port, device and
// identification as they are when the record is written.
#pragma once

#include <string>

#include "console/platform.h"
#include "files/ledger.h"
#include "reader/reader_link.h"

namespace station {

class Ledger {
  public:
    Ledger(Platform& platform, const ReaderLink& link, StationIdentity identity);

    // An id for the records of one operation, unique across stations and runs.
    std::string new_operation_id();
    // The record with the station's columns filled in, appended (files/ledger.h) under the
    // installation's lock, taken as the station takes it: nothing is recorded when the operator
    // gave up with Esc while another held it. A record that ends an operation is also the
    // system log's line of it, sent whether or not the ledger could take it.
    void write(LedgerEntry record);
    void write_under_lock(const SiteLock& lock, LedgerEntry record);

    Platform& platform() { return platform_; }

  private:
    LedgerEntry named(LedgerEntry record) const;
    void tell_journal(const LedgerEntry& record);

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
    OperationRecord(Ledger& ledger, CardOperation operation, CardFacts card = {});
    ~OperationRecord();
    OperationRecord(const OperationRecord&) = delete;
    OperationRecord& operator=(const OperationRecord&) = delete;

    CardFacts& card() { return record_.card; }
    // The `started` record, now or, inside a step that holds the lock, with the clock reading
    // and the log number of that step.
    void start();
    void start_under_lock(const SiteLock& lock, const ClockReading& time, std::string log_number);
    // From here on the reader may act on what it was sent.
    void reached_reader() { reached_reader_ = true; }
    // The one record of an operation that ends without a start, or the closing one.
    void end(OperationOutcome outcome);
    void end_under_lock(const SiteLock& lock, OperationOutcome outcome, const ClockReading& time,
                        std::string log_number);

  private:
    Ledger& ledger_;
    LedgerEntry record_;
    bool started_ = false;
    bool ended_ = false;
    bool reached_reader_ = false;
};

}  // namespace station
