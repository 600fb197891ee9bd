// The font of a Linux virtual console, as the kernel holds it: how many glyphs it has and which
// characters its Unicode map gives a glyph. A font of more than 256 glyphs costs colours on the
// VGA's own text mode, which then takes the intensity bit of every cell's colour to choose between
// the two halves of the font: only eight foreground colours remain, and yellow shows as brown.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace station {

struct ConsoleFont {
    unsigned glyphs = 0;
    std::set<char32_t> characters;  // those the font shows; empty when the kernel did not say
    bool has(char32_t character) const {
        return characters.empty() || characters.count(character) != 0;
    }
};

// The font of the Linux virtual console on `descriptor`; nothing on any other terminal.
std::optional<ConsoleFont> console_font_of(int descriptor);

// Whether the VGA's text mode draws the virtual consoles, as the kernel's list of console drivers
// under `drivers` (/sys/class/vtconsole) says, rather than a frame buffer such as a mode-setting
// driver's, which keeps sixteen colours whatever the font.
bool consoles_in_vga_text_mode(const std::filesystem::path& drivers = "/sys/class/vtconsole");

// The line for the system log when the console's font costs colours, else nothing.
std::optional<std::string> font_colour_warning(const ConsoleFont& font, bool vga_text_mode);

}  // namespace station
