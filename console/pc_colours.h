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

inline constexpr int bright = 8;     // 8-15 are the bright variants of 0-7
inline constexpr int blinking = 16;  // added to a foreground, it blinks

// What a cell's numbers show: its text colour without the blinking, whether it blinks, a colour
// without its brightness (all that a background shows).
constexpr int without_blinking(int foreground) {
    return foreground & (blinking - 1);
}
constexpr bool blinks(int foreground) {
    return (foreground & blinking) != 0;
}
constexpr int without_brightness(int colour) {
    return colour & (bright - 1);
}
constexpr bool is_bright(int colour) {
    return (colour & bright) != 0;
}

}  // namespace station::colour
