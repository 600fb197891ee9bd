#include "tests/e2e/xterm_window.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tests/e2e/tmux_window.h"

namespace station::e2e {

namespace {

std::uint32_t big_endian(const std::string& data, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(data.at(at + i));
    return value;
}

std::uint32_t little_endian(const std::string& data, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(data.at(at + i));
    return value;
}

// The offset of the lowest set bit of a colour mask, and the channel it gives as 0-255.
int channel(std::uint32_t value, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    const std::uint32_t top = mask >> shift;
    return static_cast<int>((value & mask) >> shift) * 255 / static_cast<int>(top);
}

// What Xvfb writes on the descriptor of -displayfd once it takes connections; "" when it ends
// or says nothing in time.
std::string display_number(int from) {
    const std::string text = testing::read_until(from, "\n");
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? "" : text.substr(0, end);
}

}  // namespace

Screenshot::Screenshot(const std::string& xwd) {
    if (xwd.size() < 100) throw std::runtime_error("not an xwd screenshot");
    auto field = [&](int index) { return big_endian(xwd, static_cast<std::size_t>(index) * 4); };
    const std::uint32_t header_size = field(0), version = field(1), format = field(2);
    const std::uint32_t byte_order = field(7), bits_per_pixel = field(11);
    const std::uint32_t bytes_per_line = field(12), red_mask = field(14), green_mask = field(15),
                        blue_mask = field(16), colour_count = field(19);
    if (version != 7 || format != 2 || bits_per_pixel != 32)
        throw std::runtime_error("xwd screenshot of an unexpected kind");
    width_ = static_cast<int>(field(4));
    height_ = static_cast<int>(field(5));
    const std::size_t start = header_size + colour_count * 12;
    if (xwd.size() < start + bytes_per_line * static_cast<std::size_t>(height_))
        throw std::runtime_error("xwd screenshot cut short");
    pixels_.reserve(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const std::size_t at = start + static_cast<std::size_t>(y) * bytes_per_line +
                                   static_cast<std::size_t>(x) * 4;
            const std::uint32_t value =
                byte_order == 0 ? little_endian(xwd, at) : big_endian(xwd, at);
            pixels_.push_back(
                {channel(value, red_mask), channel(value, green_mask), channel(value, blue_mask)});
        }
    }
}

Rgb Screenshot::pixel(int x, int y) const {
    return pixels_.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                      static_cast<std::size_t>(x));
}

CellColours cell_colours(const Screenshot& shot, int row, int column) {
    std::map<std::tuple<int, int, int>, int> counts;
    for (int y = 0; y < cell_height; ++y)
        for (int x = 0; x < cell_width; ++x) {
            const Rgb c = shot.pixel((column - 1) * cell_width + x, (row - 1) * cell_height + y);
            ++counts[{c.red, c.green, c.blue}];
        }
    std::vector<std::pair<int, Rgb>> by_count;
    for (const auto& [c, count] : counts)
        by_count.push_back({count, {std::get<0>(c), std::get<1>(c), std::get<2>(c)}});
    std::stable_sort(by_count.begin(), by_count.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    CellColours colours{by_count[0].second, std::nullopt};
    if (by_count.size() > 1) colours.text = by_count[1].second;
    return colours;
}

bool alternates(const Screenshot& shot, int row, int column, Rgb first, Rgb second) {
    for (int y = 0; y < cell_height; ++y)
        for (int x = 0; x + 1 < cell_width; ++x) {
            const int left = (column - 1) * cell_width + x, top = (row - 1) * cell_height + y;
            const Rgb a = shot.pixel(left, top), b = shot.pixel(left + 1, top);
            if (!(testing::near(a, first) && testing::near(b, second)) &&
                !(testing::near(a, second) && testing::near(b, first)))
                return false;
        }
    return true;
}

std::string cell_map(const Screenshot& shot) {
    if (shot.width() < 80 * cell_width || shot.height() < 25 * cell_height) return "(none)\n";
    std::ostringstream out;
    for (int row = 1; row <= 25; ++row) {
        out << (row < 10 ? " " : "") << row << "|";
        for (int column = 1; column <= 80; ++column) {
            const Rgb background = cell_colours(shot, row, column).background;
            char shown = '?';
            for (int pc = 0; pc < 16; ++pc)
                if (testing::near(background, testing::pc_rgb[pc])) shown = "0123456789abcdef"[pc];
            out << shown;
        }
        out << "\n";
    }
    return out.str();
}

std::string XtermWindow::missing_programs() {
    std::string missing;
    for (const char* program : {"Xvfb", "xterm", "xwd", "xdotool"})
        if (run(std::string("command -v ") + program + " >/dev/null && echo yes || echo no") !=
            "yes\n")
            missing += std::string(missing.empty() ? "" : " ") + program;
    return missing;
}

XtermWindow::XtermWindow(const std::string& command, const std::vector<std::string>& resources) {
    int number_pipe[2];
    if (::pipe(number_pipe) != 0) throw std::runtime_error("no pipe");
    server_ = spawn_shell(
        "exec Xvfb -displayfd 1 -screen 0 640x400x24 -nolisten tcp -noreset 2>/dev/null",
        number_pipe[1]);
    ::close(number_pipe[1]);
    const std::string number = display_number(number_pipe[0]);
    ::close(number_pipe[0]);
    if (number.empty()) {
        end_child(server_, SIGTERM);
        server_ = -1;
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
    // The core 6 x 13 font in its Unicode encoding, no border, no scroll bar, in UTF-8.
    std::string options =
        "-geometry 80x25+0+0 -fn -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1"
        " -b 0 -bw 0 +sb -u8 -tn xterm-256color";
    for (const std::string& resource : resources) options += " -xrm " + shell_quote(resource);
    terminal_ = spawn_shell("DISPLAY=" + display_ + " LC_ALL=C.UTF-8 exec xterm " + options +
                            " -e /bin/sh -c " + shell_quote(command) + " 2>/dev/null");
    try {
        // Keys go to the window under the pointer: no window manager gives it the focus.
        x("xdotool mousemove 10 10");
    } catch (...) {
        this->~XtermWindow();
        throw;
    }
}

XtermWindow::~XtermWindow() {
    if (terminal_ > 0) end_child(terminal_, SIGTERM);
    if (server_ > 0) end_child(server_, SIGTERM);
}

std::string XtermWindow::x(const std::string& command) {
    return run("DISPLAY=" + display_ + " " + command);
}

void XtermWindow::type(const std::string& text) {
    x("xdotool type --delay 30 " + shell_quote(text));
}

void XtermWindow::press(const std::string& key_name) {
    x("xdotool key " + shell_quote(key_name));
}

Screenshot XtermWindow::screenshot() {
    last_ = Screenshot(x("xwd -root -silent"));
    return last_;
}

bool XtermWindow::wait_until(const std::function<bool(const Screenshot&)>& done, double seconds) {
    return poll_until(seconds, [&] { return done(screenshot()); });
}

}  // namespace station::e2e
