// What a report counts: the cards and recharges of a day, a station, an installation.
#pragma once

#include <array>
#include <string_view>

#include "report/ledger.h"

namespace station {

struct Figures {
    enum Kind {
        programmed_master,
        programmed_client,
        erased,
        refused,  // code mismatch, program or erase
        failed,   // the reader reported a failure, or the block never reached it
        unknown,  // program or erase: the line failed after the block reached the reader
        recharged,
        recharge_failed,
        recharge_unknown,  // the line failed after the recharge command reached the reader
        reads,             // cards read, blank or unknown ones included
        kinds
    };
    std::array<long, kinds> counts{};

    // Adds what a record tells: only closing records count (a started one is not yet a card).
    void count(const LedgerRecord& record);
    Figures& operator+=(const Figures& other);
    long operator[](Kind kind) const { return counts[kind]; }
    long cards_programmed() const { return counts[programmed_master] + counts[programmed_client]; }
};

// The name of each figure in the machine-readable outputs.
inline constexpr std::array<std::string_view, Figures::kinds> figure_names = {
    "programmed_master", "programmed_client", "erased",          "refused",          "failed",
    "unknown",           "recharged",         "recharge_failed", "recharge_unknown", "reads",
};

}  // namespace station
