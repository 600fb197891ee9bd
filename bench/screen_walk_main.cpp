// screen_walk INFORMATION-FILE WALK-FILE: takes the real station on the fake platform, against
// the simulated reader, through an operator's walk (start-up, title box, notice, main screen, a
// read, a recharge, a programming with typing and field moves, an erase, the information viewer,
// errors), and writes every screen it would have sent to the terminal, in order, to WALK-FILE:
// for each, a line with the step that led to it, then its 25 x 80 cells, three bytes each
// (character, foreground, background), row after row. bench/terminal_census replays them.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "app/station.h"
#include "console/keys.h"
#include "tests/harness/cards.h"
#include "tests/harness/fake_platform.h"
#include "tests/harness/scratch_files.h"
#include "tests/harness/session.h"
#include "tests/harness/simulated_reader_line.h"
#include "tests/harness/station_fixture.h"

namespace station::testing {
namespace {

struct Shown {
    std::string step;
    std::string cells;
};

std::string cells_of(const Screen& screen) {
    std::string cells;
    for (int row = 1; row <= Screen::rows; ++row)
        for (int column = 1; column <= Screen::columns; ++column) {
            const Cell& cell = screen.cell(row, column);
            cells += {static_cast<char>(cell.ch), static_cast<char>(cell.fg),
                      static_cast<char>(cell.bg)};
        }
    return cells;
}

// The real platform sends the screen before every wait: so does this one, to its list.
class RecordingPlatform : public FakePlatform {
  public:
    using FakePlatform::FakePlatform;
    void wait(std::optional<double> timeout, bool keys) override {
        std::string cells = cells_of(screen());
        if (shown.empty() || shown.back().cells != cells) shown.push_back({step, std::move(cells)});
        FakePlatform::wait(timeout, keys);
    }
    std::string step = "start-up";
    std::vector<Shown> shown;
};

void walk(const std::string& information_file, const std::string& walk_file) {
    ScratchDirectory home;
    write_file(home / "CARTES.DAT", site_file_bytes("041", "030", "1234"));
    write_file(home / "INF_CART.ASC", read_file(information_file));
    RecordingPlatform platform(home.path());
    SimulatedReaderLine line(platform, test_deck());
    Session session(platform, [&] { run_station(platform, line); });
    const auto step = [&](const std::string& name, const std::vector<std::string>& keys) {
        platform.step = name;
        for (const std::string& key : keys) session.press(key);
    };
    const auto digits = [&](const std::string& name, const std::string& text) {
        platform.step = name;
        session.type(text);
    };

    digits("access code", "1234");
    step("title box closed", {key::enter});
    step("notice closed", {key::enter});
    step("menu: another key", {"x"});
    line.reader().choose_card(0);
    step("read", {"L"});
    step("read: box closed", {key::enter});
    step("recharge", {"R"});
    step("recharge: done", {key::enter});
    step("program: choice", {"P"});
    step("program: master card", {"1"});
    digits("program: old code typed", "12G");
    step("program: backspace", {key::backspace});
    digits("program: old code typed", "34");
    step("program: field moves", {key::left, key::right, key::enter});
    digits("program: new code typed", "1234");
    step("program: to the number", {key::enter});
    digits("program: number typed", "7");
    step("program: to the duration", {key::enter});
    step("program: to the button", {key::enter});
    line.reader().choose_card(3);
    step("program: validated", {key::enter});
    step("program: done box closed", {key::enter});
    step("program: back to the menu", {key::esc});
    step("erase", {"E"});
    step("erase: confirmed", {"O"});
    digits("erase: code typed", "1234");
    line.reader().choose_card(1);
    step("erase: validated", {key::enter, key::enter, key::enter});
    step("erase: done", {key::enter});
    step("information viewer", {"I"});
    step("information: next pages", {key::enter, key::enter});
    step("information: back", {key::esc, key::esc});
    step("program: another site's card", {"P", "2"});
    digits("program: codes typed", "12");
    line.reader().choose_card(4);
    step("program: refused card", {key::enter, key::enter, key::enter, key::enter, key::enter});
    step("program: refusal closed", {key::enter});
    step("program: back to the menu", {key::esc});
    line.reader().switch_off(line.now());
    step("error: reader switched off", {"L"});
    step("error: box closed", {key::enter});
    line.reader().switch_on(line.now());
    step("menu: quit", {key::esc, "Q"});

    std::ofstream out(walk_file, std::ios::binary);
    for (const Shown& shown : platform.shown) out << shown.step << '\n' << shown.cells;
    if (!out) throw std::runtime_error("cannot write " + walk_file);
    std::printf("%zu screens\n", platform.shown.size());
}

}  // namespace
}  // namespace station::testing

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: screen_walk INFORMATION-FILE WALK-FILE\n", stderr);
        return 2;
    }
    try {
        station::testing::walk(argv[1], argv[2]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "screen_walk: %s\n", error.what());
        return 1;
    }
}
