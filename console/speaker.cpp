#include "console/speaker.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>

namespace station {

namespace {

// Tones at or above this are out of hearing and play as silence.
constexpr int highest_audible_frequency = 20000;
// The PC's timer runs at this rate; a tone's period is given in its ticks.
constexpr long speaker_clock_hz = 1193180;

}  // namespace

std::optional<Speaker::ToneRequest> Speaker::console_of(int descriptor) {
    // Only a Linux virtual console answers KDGKBTYPE.
    char keyboard_type = 0;
    if (ioctl(descriptor, KDGKBTYPE, &keyboard_type) != 0) return std::nullopt;
    return [descriptor](unsigned long argument) { return ioctl(descriptor, KDMKTONE, argument); };
}

void Speaker::play(int frequency, double seconds) const {
    if (frequency <= 0 || frequency >= highest_audible_frequency) return;
    if (console_ && (*console_)(tone_request_argument(frequency, seconds)) == 0) return;
    bell_();
}

unsigned long tone_request_argument(int frequency, double seconds) {
    const long period = std::clamp(speaker_clock_hz / frequency, 1L, 0xFFFFL);
    const long length = std::clamp(std::lround(seconds * 1000.0), 1L, 0xFFFFL);
    return static_cast<unsigned long>((length << 16) | period);
}

}  // namespace station
