// The sixteen PC text colours, by the numbers the screen model keeps. A foreground plus `blinking`
// blinks; a background shows only its low three bits, so a light_red background is seen as red.
#pragma once

namespace station::colour {

enum PcColour : int {
    black,
    blue,
    green,
    cyan,
    red,
    magenta,
    brown,
    grey,  // the PC's light grey, its usual text colour
    dark_grey,
    light_blue,
    light_green,
    light_cyan,
    light_red,
    light_magenta,
    yellow,
    white,
};

inline constexpr int blinking = 16;

}  // namespace station::colour
