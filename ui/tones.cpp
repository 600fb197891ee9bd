#include "ui/tones.h"

#include "console/platform.h"

namespace station {

void alarm_tone(Platform& platform) {
    platform.play_tone(500, 1);
    platform.play_tone(550, 1);
    platform.play_tone(500, 1);
    platform.play_tone(32766, 1);  // above hearing: the tick of silence that ends the alarm
}

void reject_tone(Platform& platform) {
    // A key of a paste or of a storm of keys is refused in silence while an earlier refusal still
    // sounds: the burst costs one blip, and no key waits behind a queue of them.
    if (platform.key_came_in_burst() && platform.tone_playing()) return;
    platform.play_tone(110, 1);
}

}  // namespace station
