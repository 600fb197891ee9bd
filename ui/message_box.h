// Message boxes: a single-line frame drawn around message_lines 1..line_count.
#pragma once

#include <cstddef>
#include <string>

#include "ui/ui.h"

namespace station {

// A frame's horizontal line, `width` characters long.
std::string frame_rule(std::size_t width);

// `left_column` 0 centres the box. Lines are drawn as given, unpadded; the colours are left at
// `frame_colour` on `background`.
void show_framed_message(Ui& ui, int top_row, int left_column, int line_count, int frame_colour,
                         int text_colour, int background);

// The station's usual box: one line, centred, frame and text in yellow on brown, from `top_row`.
void show_notice(Ui& ui, int top_row, std::string_view line);

}  // namespace station
