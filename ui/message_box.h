// Message boxes: a single-line frame drawn around a few lines of text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/pc_colours.h"
#include "ui/ui.h"

namespace station {

// A box's colours: its frame and its text, on one background.
struct BoxColours {
    int frame, text, background;
};

// The station's usual box, and the one of an error and of the start-up notice.
inline constexpr BoxColours yellow_on_brown{colour::yellow, colour::yellow, colour::brown};
inline constexpr BoxColours white_on_red{colour::white, colour::white, colour::light_red};

// A frame's horizontal line, `width` characters long.
std::string frame_rule(std::size_t width);

// `left_column` 0 centres the box. Lines are drawn as given, unpadded; the colours are left at
// the frame's colour on the background.
void show_framed_message(Ui& ui, int top_row, int left_column,
                         const std::vector<std::string>& lines, BoxColours colours);

// The station's usual box: one line, centred, yellow on brown, from `top_row`.
void show_notice(Ui& ui, int top_row, std::string_view line);

}  // namespace station
