/*
 * Turns ledger records into counters by operation and outcome, and adds sets of counters together.
 * Each record raises at most one counter; an outcome that no branch names, such as a started or
 * incomplete programming, raises none.
 */
#include "report/figures.h"

namespace station {

void Figures::count(const LedgerRecord& record) {
    const Outcome outcome = record.outcome;
    switch (record.operation) {
        case Operation::read:
            if (outcome == Outcome::read || outcome == Outcome::blank) ++counts[reads];
            break;
        case Operation::program:
        case Operation::erase:
            if (outcome == Outcome::written) {
                // An erased card counts the same whatever its type; a programmed one counts as a
                // client card unless its type is master.
                if (record.operation == Operation::erase)
                    ++counts[erased];
                else
                    ++counts[record.card_type == CardKind::master ? programmed_master
                                                                  : programmed_client];
            } else if (outcome == Outcome::refused) {
                ++counts[refused];
            } else if (outcome == Outcome::failed || outcome == Outcome::dialogue) {
                // A dialogue outcome is counted together with the failures, for programming and
                // erasing alike.
                ++counts[failed];
            } else if (outcome == Outcome::unknown) {
                ++counts[unknown];
            }
            break;
        case Operation::recharge:
            if (outcome == Outcome::done)
                ++counts[recharged];
            else if (outcome == Outcome::failed)
                ++counts[recharge_failed];
            else if (outcome == Outcome::unknown)
                ++counts[recharge_unknown];
            break;
    }
}

Figures& Figures::operator+=(const Figures& other) {
    // Adds slot by slot, which works because both sides are indexed by the same Kind.
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] += other.counts[i];
    return *this;
}

}  // namespace station
