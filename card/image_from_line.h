// Taking a card image off the reader line: the one step of the card codec that reads.
#pragma once

#include "card/card_image.h"
#include "reader/serial_line.h"

namespace station {

// The 22 image bytes waiting on the line, with `image_mask` removed.
CardImage receive_card_image(SerialLine& line);

}  // namespace station
