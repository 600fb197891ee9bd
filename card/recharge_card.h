// RECHARGE: the reader recharges the card the operator inserts; the station sends no card data
// and only shows whether the reader succeeded.
#pragma once

#include "reader/reader_link.h"

namespace station {

// The RECHARGE operation, from the title bar to the result box.
void recharge_card(ReaderLink& link);

}  // namespace station
