// What the operator types, read from the terminal into the key decoder as it comes, but only while
// the decoder holds fewer than KeyDecoder::most_keys_held keys: beyond them the bytes wait in the
// terminal until the station has read the keys before them. A paste of any size costs no more
// memory than that, and no key is lost.
#pragma once

#include "console/key_decoder.h"

namespace station {

enum class TypedInput { nothing, taken, gone };

// Reads, without waiting, what the terminal on `descriptor` has sent: `taken` when bytes were
// read, `gone` when the terminal has hung up or fails.
TypedInput take_typed_input(int descriptor, KeyDecoder& decoder, double now);

}  // namespace station
