#include "ui/tones.h"

namespace station {

void alarm_tone(Platform& platform) {
    platform.play_tone(500, 1);
    platform.play_tone(550, 1);
    platform.play_tone(500, 1);
    platform.play_tone(32766, 1);  // above hearing: the tick of silence that ends the alarm
}

void reject_tone(Platform& platform) {
    platform.play_tone(110, 1);
}

}  // namespace station
