/*
 * Checks an installation's ledger against its programming log and gathers what does not fit. The
 * ledger's records come first: they open and close operations, count validations and remember
 * which card got which number. The log's lines follow, checked for gaps and repeats in the
 * counter. Both sides leave a key of clock reading and number for each validation that can be
 * matched, and finish() pairs these keys, reports the operations still open and hands the audit
 * over. The order matters, since the ledger's first clock reading decides which log lines are
 * expected to have a record.
 */
#include "report/audit.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace station {

namespace {

// A round of the counter: 001 to 999, then 001 again.
constexpr long numbers_in_a_round = 999;

// Pads with zeros to at least three digits, so 7 reads 007; a longer number is printed whole, not
// cut.
std::string three_digit(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", number);
    return text;
}

// The number after `number` on the counter.
int next_number(int number) {
    // The remainder is taken before adding 1, so 998 gives 999, 999 gives 1, and 0 is never
    // produced.
    return number % 999 + 1;
}

std::string ledger_line(std::size_t line) {
    return "REGISTRE.CSV line " + std::to_string(line);
}
std::string log_line(std::size_t line) {
    return "MEM.DAT line " + std::to_string(line);
}

// The clock reading and the number of a validation, as one key to match the two files on.
std::int64_t validation_key(const Moment& moment, int number) {
    // The number takes the last three decimal digits, so it must stay below 1000 or it would spill
    // into the seconds. Day 1 at 00:00:02 with number 7 gives 86402 * 1000 + 7 = 86402007.
    // match_validations() takes the key apart again by the same factors.
    return moment.value() * 1000 + number;
}

}  // namespace

// The count grows by `how_many` even when no more details are kept, so it may exceed the number of
// details: one detail can stand for a whole run of skipped numbers.
void AuditCheck::add(std::string detail, std::size_t how_many) {
    count += how_many;
    if (details.size() < details_kept) details.push_back(std::move(detail));
}

// The pointers lead into this Audit, so the result must not outlive it. found_problems() goes
// through this list too: a check left out of it would not count as a problem.
std::array<Audit::Named, 8> Audit::checks() const {
    return {{
        {"numbers_given_twice", "card numbers given to two cards", &numbers_given_twice},
        {"numbers_logged_twice", "numbers logged twice in MEM.DAT", &numbers_logged_twice},
        {"numbers_skipped", "numbers skipped in MEM.DAT", &numbers_skipped},
        {"logged_not_recorded", "validations in MEM.DAT without a ledger record",
         &logged_not_recorded},
        {"recorded_not_logged", "ledger validations without a MEM.DAT line", &recorded_not_logged},
        {"cut_short", "operations cut short (started, never ended)", &cut_short},
        {"damaged_ledger_lines", "damaged lines in REGISTRE.CSV", &damaged_ledger_lines},
        {"damaged_log_lines", "damaged lines in MEM.DAT", &damaged_log_lines},
    }};
}

bool Audit::found_problems() const {
    for (const Named& named : checks())
        if (named.check->count > 0) return true;
    return false;
}

std::string moment_text(const Moment& moment) {
    char text[32];
    // Second 65131 of the day gives 65131 / 3600 = 18, 1085 % 60 = 5 and 65131 % 60 = 31, thus
    // 18:05:31.
    std::snprintf(text, sizeof text, " %02d:%02d:%02d", moment.second / 3600,
                  moment.second / 60 % 60, moment.second % 60);
    return day_text(moment.day) + text;
}

Auditor::Auditor() {
    // Starting a full round below zero makes a number not yet seen look a round old, so its first
    // use is not taken for a repeat. Starting at 0 would flag each number first used in the
    // opening round.
    given_at_.fill(-numbers_in_a_round);
    logged_at_.fill(-numbers_in_a_round);
}

void Auditor::take_record(const LedgerRecord& record, std::size_t line, std::string_view station,
                          bool in_period) {
    const Moment moment{record.day, record.second};
    if (!any_record_) first_record_ = moment.value();
    any_record_ = true;
    // No operation lasts two days: one started longer ago was cut short, and need not be kept
    // until the end of a ledger of years.
    if (++records_ % 65536 == 0) end_operations_before(moment.value() - 2 * 86400);
    if (record.outcome == Outcome::started) {
        if (in_period)
            open_[std::string(record.operation_id)] =
                OpenOperation{line, moment, record.operation, std::string(station)};
    } else if (record.operation != Operation::read) {
        // Closing comes before the period test below, so a record dated after the period still
        // closes an operation started within it.
        open_.erase(std::string(record.operation_id));
    }
    if (!in_period || record.operation != Operation::program) return;
    // The validation is counted at the start of a programming, before its card is written, so
    // take_card_written() measures distance in validations, including those that wrote no card.
    if (record.outcome == Outcome::started || record.outcome == Outcome::incomplete)
        take_validation(record, line);
    if (record.outcome == Outcome::written || record.outcome == Outcome::unknown)
        take_card_written(record, line);
}

void Auditor::take_validation(const LedgerRecord& record, std::size_t line) {
    ++validations_;
    if (record.log_number >= 0)
        recorded_.push_back({validation_key({record.day, record.second}, record.log_number), line});
}

// A card written with a number that another card got since the counter last went round.
void Auditor::take_card_written(const LedgerRecord& record, std::size_t line) {
    if (record.card_number < 0) return;
    const auto number = static_cast<std::size_t>(record.card_number);
    // A number written at validation 10 and again at 1008 is 998 apart and is reported; at 1009 it
    // is 999 apart, a full round, and passes.
    if (validations_ - given_at_[number] < numbers_in_a_round)
        audit.numbers_given_twice.add(
            "card number " + three_digit(record.card_number) + ": " +
            ledger_line(given_line_[number]) + " and " + ledger_line(line) +
            (record.outcome == Outcome::unknown ? " (may be written)" : ""));
    // The newest card replaces the older one, so a third use is compared with the second.
    given_at_[number] = validations_;
    given_line_[number] = line;
}

void Auditor::take_logged(const LoggedValidation& logged, std::size_t line) {
    const int number = logged.number;
    ++lines_;
    // The same number twice running is left to the repeat check below; here it would come out as
    // 998 skipped numbers.
    if (previous_number_ >= 0 && number != previous_number_ &&
        number != next_number(previous_number_)) {
        // With 998 before and 2 now, `first` is 999 and 2 - 999 = -997. C++ keeps the sign in a
        // remainder, so a round is added before the second one, giving 2 skipped: "999 to 001".
        const int first = next_number(previous_number_);
        const long skipped =
            ((number - first) % numbers_in_a_round + numbers_in_a_round) % numbers_in_a_round;
        const int last = number == 1 ? 999 : number - 1;
        audit.numbers_skipped.add(
            (skipped == 1 ? three_digit(first) : three_digit(first) + " to " + three_digit(last)) +
                ", between " + log_line(previous_line_) + " (" + three_digit(previous_number_) +
                ") and line " + std::to_string(line) + " (" + three_digit(number) + ")",
            static_cast<std::size_t>(skipped));
    }
    // The tables have slots 0 to 999, so a number outside that range must not index them.
    if (number >= 0 && number < 1000) {
        const auto index = static_cast<std::size_t>(number);
        if (lines_ - logged_at_[index] < numbers_in_a_round)
            audit.numbers_logged_twice.add("number " + three_digit(number) + ": " +
                                           log_line(logged_line_[index]) + " and line " +
                                           std::to_string(line));
        logged_at_[index] = lines_;
        logged_line_[index] = line;
    }
    previous_number_ = number;
    previous_line_ = line;
    // The lines logged before the ledger began have no record to match.
    const Moment moment{logged.day, logged.second};
    // Without a ledger record nothing is queued for matching, so a missing ledger does not turn
    // each log line into a fault.
    if (any_record_ && moment.value() >= first_record_)
        logged_.push_back({validation_key(moment, number), line});
}

// Both sides sorted by their key; what one has more of than the other is unmatched.
void Auditor::match_validations() {
    // Validations compare by key alone, so the stable sort keeps equal keys in file order, and
    // when one side has a key more often, its later lines are the ones left over.
    std::stable_sort(recorded_.begin(), recorded_.end());
    std::stable_sort(logged_.begin(), logged_.end());
    const auto said = [](const Validation& validation) {
        const Moment moment{static_cast<Day>(validation.key / 1000 / 86400),
                            static_cast<int>(validation.key / 1000 % 86400)};
        return moment_text(moment) + ", number " +
               three_digit(static_cast<int>(validation.key % 1000));
    };
    std::vector<Validation> only_recorded, only_logged;
    std::size_t r = 0, l = 0;
    while (r < recorded_.size() || l < logged_.size()) {
        // The tests for an exhausted side come before the keys are compared, which keeps both
        // indices in range.
        if (l == logged_.size() || (r < recorded_.size() && recorded_[r].key < logged_[l].key)) {
            only_recorded.push_back(recorded_[r++]);
        } else if (r == recorded_.size() || logged_[l].key < recorded_[r].key) {
            only_logged.push_back(logged_[l++]);
        } else {
            // Equal keys are paired one to one: a key recorded twice but logged once leaves one
            // record unmatched.
            ++r, ++l;
        }
    }
    // In the order of their files.
    const auto by_line = [](const Validation& a, const Validation& b) { return a.line < b.line; };
    std::sort(only_recorded.begin(), only_recorded.end(), by_line);
    std::sort(only_logged.begin(), only_logged.end(), by_line);
    for (const Validation& v : only_recorded)
        audit.recorded_not_logged.add(ledger_line(v.line) + ": " + said(v));
    for (const Validation& v : only_logged)
        audit.logged_not_recorded.add(log_line(v.line) + ": " + said(v));
}

// The operations still open that started before `limit`, as cut short, in the order of the file.
void Auditor::end_operations_before(std::int64_t limit) {
    // Collected first and sorted by line, since an unordered map has no useful order of its own.
    // Erasing from it invalidates just the erased entry's iterator, so the rest of the list stays
    // usable.
    std::vector<decltype(open_)::iterator> ended;
    for (auto entry = open_.begin(); entry != open_.end(); ++entry)
        if (entry->second.moment.value() < limit) ended.push_back(entry);
    std::sort(ended.begin(), ended.end(),
              [](const auto& a, const auto& b) { return a->second.line < b->second.line; });
    for (const auto& entry : ended) {
        const OpenOperation& operation = entry->second;
        // The text must be built before the erase, because `operation` refers into the entry being
        // removed.
        audit.cut_short.add(ledger_line(operation.line) + ": " +
                            std::string(operation_name(operation.operation)) + " started " +
                            moment_text(operation.moment) + " on " + operation.station +
                            ", never ended");
        open_.erase(entry);
    }
}

Audit Auditor::finish() {
    match_validations();
    // With the largest limit, whatever is still open counts as cut short. The audit is then moved
    // out, so finish() is meant to be called once, after the last line.
    end_operations_before(std::numeric_limits<std::int64_t>::max());
    return std::move(audit);
}

}  // namespace station
