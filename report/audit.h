// The audit of one installation: whether its ledger and its programming log MEM.DAT tell the
// same story, and what in them is damaged. Card numbers go round from 999 to 001, so a number
// seen again is a fault only when the counter has not been all the way round in between.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/ledger.h"
#include "report/logged_validation.h"

namespace station {

// How often one kind of fault was found, and the first ones said in a line each.
struct AuditCheck {
    static constexpr std::size_t details_kept = 100;
    std::size_t count = 0;
    std::vector<std::string> details;
    void add(std::string detail, std::size_t how_many = 1);
};

struct Audit {
    AuditCheck numbers_given_twice;   // the ledger: a card number written on two cards
    AuditCheck numbers_logged_twice;  // MEM.DAT: a number logged again within one round
    AuditCheck numbers_skipped;       // MEM.DAT: numbers between two lines that nobody got
    AuditCheck logged_not_recorded;   // a MEM.DAT line without its ledger validation
    AuditCheck recorded_not_logged;   // a ledger validation without its MEM.DAT line
    AuditCheck cut_short;             // an operation started and never closed
    AuditCheck damaged_ledger_lines;  // torn, malformed or overlong lines of the ledger
    AuditCheck damaged_log_lines;     // the same in MEM.DAT

    // In the order the report shows them, with their names in JSON and their titles.
    struct Named {
        std::string_view key, title;
        const AuditCheck* check;
    };
    std::array<Named, 8> checks() const;
    bool found_problems() const;
};

// The clock reading of a record or a line: its day and second.
struct Moment {
    Day day = 0;
    int second = 0;
    std::int64_t value() const { return static_cast<std::int64_t>(day) * 86400 + second; }
};
// "2027-01-03 18:05:31".
std::string moment_text(const Moment& moment);

// Takes the records of the ledger, then the lines of MEM.DAT, each in the order of its file.
class Auditor {
  public:
    Auditor();
    // `station` names the station in what the audit says; `in_period` whether the record's day
    // is in the report's period (an operation is closed by its next records, whatever the day).
    void take_record(const LedgerRecord& record, std::size_t line, std::string_view station,
                     bool in_period);
    void take_logged(const LoggedValidation& logged, std::size_t line);
    Audit finish();

    Audit audit;

  private:
    struct OpenOperation {
        std::size_t line;
        Moment moment;
        Operation operation;
        std::string station;
    };
    struct Validation {
        std::int64_t key;  // the clock reading and the number
        std::size_t line;
        bool operator<(const Validation& other) const { return key < other.key; }
    };
    void take_validation(const LedgerRecord& record, std::size_t line);
    void take_card_written(const LedgerRecord& record, std::size_t line);
    void match_validations();
    void end_operations_before(std::int64_t limit);

    std::unordered_map<std::string, OpenOperation> open_;
    long records_ = 0;
    bool any_record_ = false;
    std::int64_t first_record_ = 0;    // the ledger's first clock reading: it began then
    long validations_ = 0;             // program validations recorded so far
    std::array<long, 1000> given_at_;  // by card number: the validation count when written
    std::array<std::size_t, 1000> given_line_{};
    long lines_ = 0;  // MEM.DAT lines taken
    std::array<long, 1000> logged_at_;
    std::array<std::size_t, 1000> logged_line_{};
    int previous_number_ = -1;
    std::size_t previous_line_ = 0;
    std::vector<Validation> recorded_, logged_;
};

}  // namespace station
