#include "card/operation_record.h"

#include "base/errors.h"
#include "base/journal.h"
#include "console/platform.h"

namespace station {

Ledger::Ledger(Platform& platform, const ReaderLink& link, StationIdentity identity)
    : platform_(platform), link_(link), identity_(std::move(identity)) {}

std::string Ledger::new_operation_id() {
    return identity_.run + "-" + std::to_string(++operations_);
}

LedgerEntry Ledger::named(LedgerEntry record) const {
    record.station = identity_;
    record.port = link_.port;
    record.device = link_.device;
    record.reader = link_.version;
    return record;
}

// One line an operation in the system log: its end.
void Ledger::tell_journal(const LedgerEntry& record) {
    if (record.outcome != OperationOutcome::started)
        platform_.send_to_journal(ledger_journal_line(record));
}

void Ledger::write(LedgerEntry record) {
    record = named(std::move(record));
    tell_journal(record);
    if (const std::optional<SiteLock> lock = take_site_lock(link_.ui))
        append_ledger_record(*lock, record);
}

void Ledger::write_under_lock(const SiteLock& lock, LedgerEntry record) {
    record = named(std::move(record));
    tell_journal(record);
    append_ledger_record(lock, record);
}

OperationRecord::OperationRecord(Ledger& ledger, CardOperation operation, CardFacts card)
    : ledger_(ledger) {
    record_.operation = operation;
    record_.card = std::move(card);
    record_.operation_id = ledger.new_operation_id();
}

OperationRecord::~OperationRecord() {
    if (!started_ || ended_) return;
    // Destroyed on the way to the error trap: nothing may be thrown from here.
    try {
        end(reached_reader_ ? OperationOutcome::unknown : OperationOutcome::dialogue);
    } catch (const StationError& failure) {
        ledger_.platform().log_error("the ledger's record of operation " + record_.operation_id +
                                     " could not be written: error " +
                                     std::to_string(failure.code) + " " + failure.subject);
    } catch (...) {
    }
}

void OperationRecord::start() {
    record_.outcome = OperationOutcome::started;
    record_.time = ledger_.platform().wall_clock();
    started_ = true;
    ledger_.write(record_);
}

void OperationRecord::start_under_lock(const SiteLock& lock, const ClockReading& time,
                                       std::string log_number) {
    record_.outcome = OperationOutcome::started;
    record_.time = time;
    record_.log_number = std::move(log_number);
    started_ = true;
    ledger_.write_under_lock(lock, record_);
}

void OperationRecord::end(OperationOutcome outcome) {
    ended_ = true;
    record_.outcome = outcome;
    record_.time = ledger_.platform().wall_clock();
    ledger_.write(record_);
}

void OperationRecord::end_under_lock(const SiteLock& lock, OperationOutcome outcome,
                                     const ClockReading& time, std::string log_number) {
    ended_ = true;
    record_.outcome = outcome;
    record_.time = time;
    record_.log_number = std::move(log_number);
    ledger_.write_under_lock(lock, record_);
}

}  // namespace station
