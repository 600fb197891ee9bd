// Opening the reader line and asking the reader who it is, on the menu loop's first pass.
#pragma once

#include "reader/reader_link.h"

namespace station {

// Opens COM1 or COM2, sends "R" until the reader answers with its two identification bytes (shown
// as "V1.02" for "I1") or the operator presses Esc.
void identify_reader(ReaderLink& link);
// " METTRE SOUS TENSION LE LECTEUR " until the reader, switched on, has sent its power-up bytes.
void wait_reader_power_on(ReaderLink& link);

}  // namespace station
