// The console font's cost in colours: when the station warns, and how it tells the VGA's text mode
// from a frame buffer.
#include "console/console_font.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/harness/scratch_files.h"

namespace station {
namespace {

using testing::ScratchDirectory;
using testing::write_file;

TEST(ConsoleFont, OnlyAFontOfMoreThan256GlyphsInVgaTextModeIsWarnedOf) {
    struct Case {
        unsigned glyphs;
        bool vga_text_mode;
        bool warned;
    } cases[] = {
        {512, true, true},
        {256, true, false},
        {512, false, false},
        {0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.glyphs << (c.vga_text_mode ? " VGA" : " fb"));
        const std::optional<std::string> line =
            font_colour_warning(ConsoleFont{c.glyphs, {}}, c.vga_text_mode);
        ASSERT_EQ(line.has_value(), c.warned);
        if (!line) continue;
        for (const char* said : {"512 glyphs", "only 8 foreground colours", "setfont Lat15-Fixed16",
                                 "/etc/default/console-setup"})
            EXPECT_NE(line->find(said), std::string::npos) << said << " in: " << *line;
        EXPECT_EQ(line->find('\n'), std::string::npos);
    }
}

TEST(ConsoleFont, TheVgaTextModeIsTheBoundConsoleDriver) {
    struct Driver {
        const char* name;
        const char* bind;
    };
    struct Case {
        std::vector<Driver> drivers;
        bool vga_text_mode;
    } cases[] = {
        {{{"(S) VGA+\n", "1\n"}}, true},
        {{{"(S) VGA+\n", "0\n"}, {"(M) frame buffer device\n", "1\n"}}, false},
        {{{"(S) dummy device\n", "1\n"}}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drivers.size());
        ScratchDirectory sysfs;
        for (std::size_t i = 0; i < c.drivers.size(); ++i) {
            const std::filesystem::path driver = sysfs / ("vtcon" + std::to_string(i));
            std::filesystem::create_directory(driver);
            write_file(driver / "name", c.drivers[i].name);
            write_file(driver / "bind", c.drivers[i].bind);
        }
        EXPECT_EQ(consoles_in_vga_text_mode(sysfs.path()), c.vga_text_mode);
    }
    EXPECT_FALSE(consoles_in_vga_text_mode("/nonexistent/vtconsole"));
}

TEST(ConsoleFont, AFontWithoutAUnicodeMapShowsEverything) {
    EXPECT_TRUE(ConsoleFont{}.has(U'↕'));
    const ConsoleFont latin{256, {U'A', U'↑'}};
    EXPECT_TRUE(latin.has(U'↑'));
    EXPECT_FALSE(latin.has(U'↕'));
}

// A terminal emulator's pseudo-terminal has no font the station could ask about.
TEST(ConsoleFont, NoFontOffAVirtualConsole) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    EXPECT_FALSE(console_font_of(terminal));
    ::close(terminal);
    EXPECT_FALSE(console_font_of(-1));
}

}  // namespace
}  // namespace station
