#include "app/start_program.h"

#include <cctype>

#include "app/error_trap.h"
#include "app/main_menu.h"
#include "base/cp850.h"
#include "base/errors.h"
#include "base/numbers.h"
#include "base/wiped_string.h"
#include "console/keys.h"
#include "files/access_code.h"
#include "files/site_file.h"
#include "ui/layout.h"
#include "ui/toolkit.h"

namespace station {

namespace {

void show_access_prompt(Screen& screen) {
    screen.clear_screen();
    screen.set_colours(colour::white, colour::blue);
    screen.clear_screen();
    screen.move_cursor(layout::access_row, layout::access_prompt_column);
    screen.write_line("CODE D'ACCES: ----");
    screen.set_colours(colour::blue, colour::white);
    screen.move_cursor(layout::help_row, 1);
    screen.write_text(
        "   Touches valides (01234556789ABCDEF) ou [ENTER] si code d'accés non désiré    "_cp);
    screen.set_colours(colour::yellow, colour::blue);
    screen.move_cursor(layout::access_row, layout::access_code_column - 1);
}

}  // namespace

std::string ask_access_code(Station& station) {
    Platform& platform = station.platform;
    Screen& screen = station.ui.screen;
    show_access_prompt(screen);
    std::string entered;
    while (entered.size() < access_code_length) {
        const std::string key = upper_case_key(next_key(platform));
        if (key == key::esc) leave_station(platform);  // the screen stays as it is
        if (key == key::enter) break;
        if (key == key::backspace && !entered.empty()) {
            entered.pop_back();
        } else if (key.size() == 1 && is_access_code_character(key[0])) {
            entered += key;
        } else {
            platform.beep();
            continue;
        }
        screen.move_cursor(layout::access_row, layout::access_code_column);
        screen.write_text(std::string(entered.size(), '*') +
                          std::string(access_code_length - entered.size(), '-'));
    }
    screen.write_line("");
    entered.resize(access_code_length, ' ');
    return entered;
}

int choose_reader_port(const std::string& command_line) {
    std::size_t start = command_line.find_first_not_of(' ');
    const std::string argument = start == std::string::npos ? "" : command_line.substr(start);
    return decimal_value(argument) == 1 ? 1 : 2;
}

namespace {

// Asks for the access code and compares it with the site file's, from the installation directory;
// neither code outlives the comparison.
bool access_code_matches(Station& station) {
    Platform& platform = station.platform;
    WipedString entered, stored;
    SiteFile site;
    run_steps(station, {
                           [&] { entered.text = ask_access_code(station); },
                           [&] { platform.enter_installation_directory(); },
                           [&] {
                               std::optional<SiteFile> settled = read_settled_site_file(station.ui);
                               // Esc while another held the site's files.
                               if (!settled) leave_station(platform);
                               site = std::move(*settled);
                           },
                           [&] { stored.text = decode_access_code(site); },
                       });
    return stored.text == entered.text;
}

}  // namespace

void start_program(Station& station) {
    Platform& platform = station.platform;
    Ui& ui = station.ui;
    Screen& screen = ui.screen;
    if (!access_code_matches(station)) leave_station(platform);
    run_steps(station, {
                           [&] {
                               screen.clear_screen();
                               screen.set_colours(colour::white, colour::black);
                           },
                           [&] {
                               station.reader.port = choose_reader_port(platform.command_line());
                               station.reader.device =
                                   station.reader.line.device_of(station.reader.port);
                           },
                           [&] {
                               ui.form_values.old_code = std::string(code_not_entered);
                               ui.form_values.new_code = std::string(code_not_entered);
                           },
                           [&] {
                               const SiteFile defaults = read_site_file(platform);
                               ui.form_values.card_number = defaults.next_card_number();
                               station.site_file.number_seen = defaults.next_card_number();
                               ui.form_values.unit_duration = defaults.unit_duration();
                           },
                           [&] { show_title_box(station); },
                           [&] { screen.clear_screen(); },
                       });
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
