// RECHARGE: the reader recharges the card the operator inserts; the station sends no card data
// and only shows whether the reader succeeded.
#pragma once

#include "card/operation_record.h"
#include "reader/reader_link.h"

namespace station {

// The RECHARGE operation, from the title bar to the result box, recorded in the ledger.
void recharge_card(ReaderLink& link, Ledger& ledger);

}  // namespace station
