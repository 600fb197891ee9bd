#include "console/console_font.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <fstream>
#include <vector>

namespace station {

namespace {

// The glyph count alone: no buffer for the glyphs, and the largest cell KD_FONT_OP_GET reads.
std::optional<unsigned> glyph_count(int descriptor) {
    console_font_op font{};
    font.op = KD_FONT_OP_GET;
    font.width = 32;
    font.height = 32;
    font.charcount = 512;
    font.data = nullptr;
    if (ioctl(descriptor, KDFONTOP, &font) != 0) return std::nullopt;
    return font.charcount;
}

// The characters of the console's Unicode map; the kernel says how many entries it has when the
// room given is too small.
std::set<char32_t> mapped_characters(int descriptor) {
    std::vector<unipair> entries(1024);
    for (int attempt = 0; attempt < 3; ++attempt) {
        unimapdesc map{static_cast<unsigned short>(entries.size()), entries.data()};
        if (ioctl(descriptor, GIO_UNIMAP, &map) == 0) {
            std::set<char32_t> characters;
            for (std::size_t i = 0; i < map.entry_ct && i < entries.size(); ++i)
                characters.insert(entries[i].unicode);
            return characters;
        }
        if (errno != ENOMEM || map.entry_ct <= entries.size()) break;
        entries.resize(map.entry_ct);
    }
    return {};
}

std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::optional<ConsoleFont> console_font_of(int descriptor) {
    // Only a Linux virtual console answers KDGKBTYPE.
    char keyboard_type = 0;
    if (ioctl(descriptor, KDGKBTYPE, &keyboard_type) != 0) return std::nullopt;
    ConsoleFont font;
    font.glyphs = glyph_count(descriptor).value_or(0);
    font.characters = mapped_characters(descriptor);
    return font;
}

bool consoles_in_vga_text_mode(const std::filesystem::path& drivers) {
    std::error_code error;
    for (const auto& driver : std::filesystem::directory_iterator(drivers, error)) {
        // "(S) VGA+" for the VGA's text mode, "(M) frame buffer device" for a frame buffer.
        if (first_line(driver.path() / "bind") == "1" &&
            first_line(driver.path() / "name").find("VGA") != std::string::npos)
            return true;
    }
    return false;
}

std::optional<std::string> font_colour_warning(const ConsoleFont& font, bool vga_text_mode) {
    if (font.glyphs <= 256 || !vga_text_mode) return std::nullopt;
    return "the console font has " + std::to_string(font.glyphs) +
           " glyphs, so the VGA text console shows only 8 foreground colours (yellow as brown): "
           "load a font of 256 glyphs, such as Lat15-Fixed16 (setfont Lat15-Fixed16; on the kiosk, "
           "CARDSTATION_CONSOLE_FONT in /etc/default/cardstation), or set CODESET=\"Lat15\" in "
           "/etc/default/console-setup and run setupcon";
}

}  // namespace station
