#include "app/start_program.h"

#include <cctype>

#include "app/error_trap.h"
#include "app/main_menu.h"
#include "base/cp850.h"
#include "base/errors.h"
#include "base/numbers.h"
#include "console/keys.h"
#include "files/site_file.h"
#include "ui/layout.h"
#include "ui/toolkit.h"

namespace station {

namespace {

constexpr std::string_view hex_digits = "0123456789ABCDEF";

// "CODE D'ACCES: ----" on its row, the four places of the code after its blank.
constexpr int access_row = 12;
constexpr int access_prompt_column = 29;
constexpr int access_code_column = 43;

void show_access_prompt(Screen& screen) {
    screen.clear_screen();
    screen.set_colours(colour::white, colour::blue);
    screen.clear_screen();
    screen.move_cursor(access_row, access_prompt_column);
    screen.write_line("CODE D'ACCES: ----");
    screen.set_colours(colour::blue, colour::white);
    screen.move_cursor(layout::help_row, 1);
    screen.write_text(
        "   Touches valides (01234556789ABCDEF) ou [ENTER] si code d'accés non désiré    "_cp);
    screen.set_colours(colour::yellow, colour::blue);
    screen.move_cursor(access_row, access_code_column - 1);
}

}  // namespace

std::string ask_access_code(Station& station) {
    Platform& platform = station.platform;
    Screen& screen = station.ui.screen;
    show_access_prompt(screen);
    std::string entered;
    while (entered.size() < 4) {
        const std::string key = upper_case_key(next_key(platform));
        if (key == key::esc) leave_station(platform);  // the screen stays as it is
        if (key == key::enter) break;
        if (key == key::backspace && !entered.empty()) {
            entered.pop_back();
        } else if (key.size() == 1 && hex_digits.find(key[0]) != std::string_view::npos) {
            entered += key;
        } else {
            platform.beep();
            continue;
        }
        screen.move_cursor(access_row, access_code_column);
        screen.write_text(std::string(entered.size(), '*') + std::string(4 - entered.size(), '-'));
    }
    screen.write_line("");
    entered.resize(4, ' ');
    return entered;
}

int choose_reader_port(const std::string& command_line) {
    std::size_t start = command_line.find_first_not_of(' ');
    const std::string argument = start == std::string::npos ? "" : command_line.substr(start);
    return decimal_value(argument) == 1 ? 1 : 2;
}

void start_program(Station& station) {
    Platform& platform = station.platform;
    Ui& ui = station.ui;
    Screen& screen = ui.screen;
    std::string entered_code;
    run_step(station, [&] { entered_code = ask_access_code(station); });
    run_step(station, [&] {
        platform.run_shell_command("C:");
        platform.run_shell_command("CD C:\\vermelot");
    });
    SiteFile site;
    run_step(station, [&] { site = read_site_file(platform); });
    run_step(station, [&] { station.site_access_code = decode_access_code(site); });
    if (station.site_access_code != entered_code) leave_station(platform);

    run_step(station, [&] {
        screen.clear_screen();
        screen.set_colours(colour::white, colour::black);
    });
    run_step(station, [&] { station.reader.port = choose_reader_port(platform.command_line()); });
    run_step(station, [&] {
        ui.form_values.old_code = std::string(code_not_entered);
        ui.form_values.new_code = std::string(code_not_entered);
    });
    run_step(station, [&] {
        const SiteFile defaults = read_site_file(platform);
        ui.form_values.card_number = defaults.next_card_number();
        ui.site_number_seen = defaults.next_card_number();
        ui.form_values.unit_duration = defaults.unit_duration();
    });
    run_step(station, [&] { show_title_box(station); });
    run_step(station, [&] { screen.clear_screen(); });
    main_menu(station);
}

void run_station(Platform& platform, SerialLine& line) {
    for (;;) {
        try {
            Station station(platform, line);
            start_program(station);
        } catch (const Restart&) {
            line.close();
        } catch (const StationError&) {
            // Raised while the trap itself ran: start again all the same.
            line.close();
        }
    }
}

}  // namespace station
