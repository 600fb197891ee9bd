// A try-out of the terminal platform: a test pattern with every colour combination, box drawing,
// accented letters, the up-down arrow and blinking text, and the code of every key pressed.
//
//   q  quits               R  rewrites the whole screen as it is
//   L  changes one row     B  beeps, T  plays the three-note warning
//   any other key is shown in hexadecimal
//
// With --log FILE it writes its process id ("pid N"), then a line for each wake-up that brought
// keys: "key <hex> woke <seconds> drawn <seconds>" (seconds since the epoch), for the benchmark.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <string>
#include <string_view>

#include "base/cp850.h"
#include "base/errors.h"
#include "console/pc_colours.h"
#include "console/terminal_platform.h"

namespace station {
namespace {

struct DemoState {
    std::deque<std::string> recent_keys;
    int key_count = 0;
    int line_changes = 0;
};

double epoch_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string hex(std::string_view key) {
    std::string text;
    for (char c : key) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
        if (!text.empty()) text += ' ';
        text += digits;
    }
    return text;
}

void write_at(Screen& screen, int row, int column, int fg, int bg, std::string_view text) {
    screen.set_colours(fg, bg);
    screen.move_cursor(row, column);
    screen.write_text(text);
}

// Text padded with blanks to `width` characters.
std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

void draw_frame(Screen& screen) {
    screen.set_colours(colour::grey, colour::blue);
    screen.clear_screen();
    std::string title = padded(std::string(31, '\xB1') + "<  ESSAI  >", 80);
    std::fill(title.begin() + 42, title.end(), '\xB1');
    write_at(screen, 1, 1, colour::yellow, colour::brown, title);
    std::string rule;
    for (int i = 0; i < 78; ++i) rule += "─"_cp;
    write_at(screen, 2, 1, colour::white, colour::blue, "┌"_cp);
    write_at(screen, 2, 2, colour::white, colour::blue, rule);
    write_at(screen, 2, 80, colour::white, colour::blue, "┐"_cp);
    for (int row = 3; row <= 23; ++row) {
        write_at(screen, row, 1, 15, 1, "│"_cp);
        write_at(screen, row, 80, 15, 1, "│"_cp);
    }
    write_at(screen, 22, 2, colour::white, colour::blue, rule);
    write_at(screen, 24, 1, colour::white, colour::blue, "└"_cp);
    write_at(screen, 24, 2, colour::white, colour::blue, rule);
    write_at(screen, 24, 80, colour::white, colour::blue, "┘"_cp);
}

void draw_pattern(Screen& screen) {
    write_at(screen, 3, 3, colour::grey, colour::blue, "Texte 0-F sur chaque fond 0-7 :"_cp);
    for (int bg = 0; bg < 8; ++bg) {
        write_at(screen, 4 + bg, 3, 7, 1, "fond " + std::to_string(bg));
        for (int fg = 0; fg < 16; ++fg) {
            const std::string cell = std::string(1, "0123456789ABCDEF"[fg]) + std::string("é▒ "_cp);
            write_at(screen, 4 + bg, 11 + 4 * fg, fg, bg, cell);
        }
    }
    write_at(screen, 13, 3, colour::grey, colour::blue,
             "Cadres : ┌─┬─┐ ├─┼─┤ └─┴─┘ │ ╔═╦═╗ ╚═╩═╝ ║    Trames : ░ ▒ ▓ █ ▄ ▀ ■"_cp);
    write_at(screen, 14, 3, colour::grey, colour::blue,
             "Accents : é è ê ë à â ä ç ù û ü ô ö î ï É È Ê Ç À Ô Ù ñ £ ° ±"_cp);
    write_at(screen, 15, 3, colour::grey, colour::blue, "Code 18 : \x12   code 0 : [");
    screen.write_text(std::string(1, '\0'));
    screen.write_text("]   colonne 80 de la ligne 25 : en bas à droite"_cp);
    write_at(screen, 16, 3, colour::blinking + colour::yellow, colour::blue,
             " Texte clignotant (30 sur 1) "_cp);
    write_at(screen, 16, 34, colour::blinking + colour::white, colour::red, " et 31 sur 4 "_cp);
    write_at(screen, 23, 3, colour::grey, colour::blue,
             "TERM=" + std::string(std::getenv("TERM") ? std::getenv("TERM") : "?"));
    write_at(
        screen, 25, 1, colour::black, colour::grey,
        padded(std::string(
                   " q : quitter  R : réécrire  L : changer une ligne  B : bip  T : tonalité"_cp),
               79));
    write_at(screen, 25, 80, colour::black, colour::grey, "■"_cp);
}

void draw_keys(Screen& screen, const DemoState& state) {
    std::string shown;
    for (const std::string& key : state.recent_keys) shown += '[' + hex(key) + "] ";
    write_at(screen, 17, 3, colour::grey, colour::blue, padded("Touches : " + shown, 76));
    write_at(screen, 18, 3, colour::grey, colour::blue,
             padded("Nombre de touches : " + std::to_string(state.key_count), 76));
}

void draw_changed_line(Screen& screen, const DemoState& state) {
    const std::string_view letters =
        state.line_changes % 2 ? "abcdefghijklmnopqrstuvwxyz" : "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string line;
    for (int i = 0; i < 78; ++i) line += letters[i % letters.size()];
    write_at(screen, 19, 2, colour::grey, colour::blue, line);
}

void draw_everything(Screen& screen, const DemoState& state) {
    draw_frame(screen);
    draw_pattern(screen);
    draw_keys(screen, state);
    draw_changed_line(screen, state);
}

// Does what `key` asks; true for the key that ends the demonstration.
bool take_key(TerminalPlatform& platform, DemoState& state, const std::string& key) {
    Screen& screen = platform.screen();
    if (key == "q" || key == "Q") return true;
    if (key == "R") {
        draw_everything(screen, state);
    } else if (key == "L") {
        ++state.line_changes;
        draw_changed_line(screen, state);
    } else {
        if (key == "B") platform.beep();
        if (key == "T")
            for (int frequency : {500, 550, 500, 32766}) platform.play_tone(frequency, 1);
        state.recent_keys.push_back(key);
        if (state.recent_keys.size() > 8) state.recent_keys.pop_front();
        ++state.key_count;
        draw_keys(screen, state);
    }
    return false;
}

int run(std::FILE* log) {
    TerminalPlatform platform("", std::filesystem::current_path());
    Screen& screen = platform.screen();
    DemoState state;
    draw_everything(screen, state);
    if (log) {
        std::fprintf(log, "pid %d\n", static_cast<int>(getpid()));
        std::fflush(log);
    }
    for (;;) {
        platform.wait(1.0);
        const double woke = epoch_seconds();
        std::string keys;
        bool quit = false;
        for (std::string key = platform.read_key_now(); !key.empty();
             key = platform.read_key_now()) {
            if (!keys.empty()) keys += ',';
            for (char c : hex(key))
                if (c != ' ') keys += c;
            if (take_key(platform, state, key)) quit = true;
        }
        if (keys.empty()) continue;
        platform.draw_now();
        if (log) {
            std::fprintf(log, "key %s woke %.6f drawn %.6f\n", keys.c_str(), woke, epoch_seconds());
            std::fflush(log);
        }
        if (quit) return 0;
    }
}

}  // namespace
}  // namespace station

int main(int argc, char** argv) {
    std::FILE* log = nullptr;
    if (argc == 3 && std::string_view(argv[1]) == "--log") log = std::fopen(argv[2], "w");
    try {
        return station::run(log);
    } catch (const station::ProgramEnd& end) {
        return end.status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "terminal_demo : %s\n", error.what());
        return 1;
    }
}
