// EFFACEMENT: re-codes a programmed card without its old code. The station reads the card, takes
// its code, number and unit duration, lets the operator give a new code (and change the number
// or duration) and has the reader write the card again as a client card.
#pragma once

#include "card/operation_record.h"
#include "reader/reader_link.h"

namespace station {

void erase_card(ReaderLink& link, Ledger& ledger);

}  // namespace station
