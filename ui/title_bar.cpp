#include "ui/title_bar.h"

#include <string>

#include "base/cp850.h"
#include "ui/layout.h"

namespace station {

void show_title_bar(Ui& ui, int shading_before, std::string_view name) {
    const std::string_view shading = "▒"_cp;
    const int shading_after = Screen::columns - shading_before - static_cast<int>(name.size());
    std::string bar;
    for (int i = 0; i < shading_before; ++i) bar += shading;
    bar += name;
    for (int i = 0; i < shading_after; ++i) bar += shading;
    ui.screen.set_colours(colour::yellow, colour::brown);
    ui.screen.move_cursor(layout::bar_row, 1);
    ui.screen.write_text(bar);
}

}  // namespace station
