// The small routines every screen of the station uses: the work area, key waits, the help line.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ui/ui.h"

namespace station {

// The next key text, waiting as long as it takes.
std::string next_key(Platform& platform);
// "a"-"z" become "A"-"Z" in a key text; everything else, accented letters included, is unchanged.
std::string upper_case_key(std::string key);

// Blanks rows 4-21 inside the frame, in grey on blue.
void clear_work_area(Ui& ui);
// Waits for a key and returns it upper-cased.
std::string wait_key(Ui& ui);
// "APPUYER sur une TOUCHE" on row 25 and a key; Esc ends the program there.
void press_any_key(Ui& ui);
// Makes `text` the help and shows it on the help row.
void show_help(Ui& ui, std::string_view text);
// Shows `help_text` on the help row in black on grey; the whole screen becomes the scrolling band.
void show_help_line(Ui& ui);
// A word on the help row for the time of a wait, over whatever the row showed: the row, the
// cursor, the colours and the scrolling band come back as they were when the object goes away.
class HelpRowNotice {
  public:
    HelpRowNotice(Ui& ui, std::string_view text);
    ~HelpRowNotice();
    HelpRowNotice(const HelpRowNotice&) = delete;
    HelpRowNotice& operator=(const HelpRowNotice&) = delete;

  private:
    Screen& screen_;
    std::array<Cell, Screen::columns> row_;
    int cursor_row_, cursor_column_, foreground_, background_, band_top_, band_bottom_;
};

// The station's exit path: out of the installation directory and the end of the program.
[[noreturn]] void leave_station(Platform& platform);

}  // namespace station
