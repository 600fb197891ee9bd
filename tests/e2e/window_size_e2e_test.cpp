// The station in a terminal of another size than its screen's 80 x 25: larger, where the screen
// sits in the middle, and smaller, where a notice asks for a larger window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/station_e2e.h"
#include "ui/layout.h"

namespace station::e2e {
namespace {

struct WindowSize {
    int columns, rows;
    int top() const { return (rows - 25) / 2; }
    int left() const { return (columns - 80) / 2; }
};

// An 80 x 25 capture as a larger window shows it: moved down and right into the middle, with
// nothing around it.
std::vector<std::string> centred(const std::vector<std::string>& screen, WindowSize size) {
    std::vector<std::string> shown(static_cast<std::size_t>(size.top()));
    for (const std::string& row : screen)
        shown.push_back(
            row.empty() ? row : std::string(static_cast<std::size_t>(size.left()), ' ') + row);
    shown.resize(static_cast<std::size_t>(size.rows));
    return shown;
}

// A row of a capture with colours, without the sequences that go back to the terminal's own
// colours: what is left of the text before the first other sequence is in the terminal's colours.
std::string without_default_colours(std::string row) {
    for (const char* reset : {"\x1b[39m", "\x1b[49m", "\x1b[0m"})
        for (std::size_t at; (at = row.find(reset)) != std::string::npos;)
            row.erase(at, std::string(reset).size());
    return row;
}

// The screen sits in the middle of a larger window, cell for cell as it is at 80 x 25, and the
// rest of the window keeps the terminal's own colours; it follows every resize, and a window too
// small still shows the notice.
TEST_F(StationE2E, ALargerWindowShowsTheScreenInItsMiddle) {
    set_up_home();
    start_reader();
    window = std::make_unique<TmuxWindow>(station_command(), 100, 30);
    ASSERT_NO_FATAL_FAILURE(pass_title_box(*window));
    ASSERT_SCREEN(window->wait_for("LIRE IMPERATIVEMENT LES INFORMATIONS TECHNIQUES"));
    window->press("Enter");
    ASSERT_SCREEN(window->wait_for("AIDE: Sélection rubriques."));
    const std::vector<std::string> large = window->capture();
    window->resize(80, 25);
    ASSERT_SCREEN(window->wait_for_row(layout::help_row, " AIDE: Sélection rubriques."));
    const std::vector<std::string> screen = window->capture();
    EXPECT_EQ(large, centred(screen, {100, 30}));

    for (WindowSize size : {WindowSize{160, 50}, WindowSize{81, 26}, WindowSize{100, 30}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        window->resize(size.columns, size.rows);
        EXPECT_SCREEN(
            poll_until(patience, [&] { return window->capture() == centred(screen, size); }));
        const std::vector<std::string> coloured = window->capture(true);
        for (int row = 0; row < size.top(); ++row)
            EXPECT_EQ(without_default_colours(coloured[row]), "") << "row " << row + 1;
        const std::string first = without_default_colours(coloured[size.top()]);
        EXPECT_EQ(first.find_first_not_of(' '), static_cast<std::size_t>(size.left())) << first;
        EXPECT_EQ(first[size.left()], '\x1b') << first;  // where the station's colours begin
    }
    window->resize(79, 30);
    EXPECT_SCREEN(window->wait_for("Agrandir la fenêtre"));
    window->resize(100, 30);
    EXPECT_SCREEN(poll_until(patience, [&] {
        return window->capture() == centred(screen, {100, 30});
    }));
}

}  // namespace
}  // namespace station::e2e
