// The station's two warning sounds, besides the console beep.
#pragma once

namespace station {

class Platform;

// Three short notes and a tick of silence: error and warning boxes.
void alarm_tone(Platform& platform);
// One low blip: a key that is not accepted; none for a key that came in one burst with the key
// before it while a tone still plays.
void reject_tone(Platform& platform);

}  // namespace station
