// The title bar of a running operation: row 1, yellow on brown, the operation's name between runs
// of shading.
#pragma once

#include <string_view>

#include "ui/ui.h"

namespace station {

// `shading_before` '▒', then `name`, then '▒' up to column 80; no line end.
void show_title_bar(Ui& ui, int shading_before, std::string_view name);

}  // namespace station
