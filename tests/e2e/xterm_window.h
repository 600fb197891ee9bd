// A program in a real terminal emulator: an 80x25 xterm on a virtual X server (Xvfb), keys typed
// through the X server (xdotool), the screen read back as pixels (xwd). With the core bitmap font
// of 6 x 13 pixels and no border, character cell (row, column) is a fixed rectangle of the
// screenshot.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/tmux_window.h"
#include "tests/harness/pc_rgb.h"

namespace station::e2e {

using testing::Rgb;

// A screenshot in xwd's format (a TrueColor screen of 24 or 32 bits a pixel).
class Screenshot {
  public:
    Screenshot() = default;
    // Throws std::runtime_error for anything else.
    explicit Screenshot(const std::string& xwd);
    Rgb pixel(int x, int y) const;
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    int width_ = 0, height_ = 0;
    std::vector<Rgb> pixels_;
};

// What a person sees in a character cell: the colour most of its pixels have, and the next most
// common, the text's (none in a blank cell).
struct CellColours {
    Rgb background;
    std::optional<Rgb> text;
};

inline constexpr int cell_width = 6, cell_height = 13;

// The colours of cell (row, column), both from 1.
CellColours cell_colours(const Screenshot& shot, int row, int column);
// Whether the cell shows a pattern of two colours that alternate from each pixel to the next,
// `first` and `second` (either way round).
bool alternates(const Screenshot& shot, int row, int column, Rgb first, Rgb second);
// The nearest PC colour of every cell's background, as hexadecimal digits, one row a line
// ('?' where none is near), for failure messages.
std::string cell_map(const Screenshot& shot);

class XtermWindow {
  public:
    // The programs missing from PATH, or "" when all are there.
    static std::string missing_programs();

    // Starts Xvfb on a free display and `command` (a shell command line) in an xterm on it,
    // with `resources` added (-xrm settings). Throws std::runtime_error when the X server
    // cannot start.
    explicit XtermWindow(const std::string& command,
                         const std::vector<std::string>& resources = {});
    ~XtermWindow();
    XtermWindow(const XtermWindow&) = delete;
    XtermWindow& operator=(const XtermWindow&) = delete;

    // Types `text` literally; presses a key by its X name (Return, Escape, ...).
    void type(const std::string& text);
    void press(const std::string& key_name);

    Screenshot screenshot();
    // Takes screenshots until `done` holds for one or `seconds` pass; false then. The last one is
    // kept.
    bool wait_until(const std::function<bool(const Screenshot&)>& done, double seconds = patience);
    const Screenshot& last() const { return last_; }
    // The last screenshot's cell map, for failure messages.
    std::string last_map() const { return cell_map(last_); }

  private:
    std::string x(const std::string& command);

    pid_t server_ = -1;
    pid_t terminal_ = -1;
    std::string display_;
    Screenshot last_;
};

}  // namespace station::e2e
