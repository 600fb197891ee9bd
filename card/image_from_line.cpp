#include "card/image_from_line.h"

namespace station {

CardImage receive_card_image(SerialLine& line) {
    return unmasked_image(line.read(protocol::image_length));
}

}  // namespace station
