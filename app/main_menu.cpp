#include "app/main_menu.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "app/error_trap.h"
#include "app/site_address.h"
#include "base/cp850.h"
#include "card/erase_card.h"
#include "card/program_card.h"
#include "card/read_card.h"
#include "card/recharge_card.h"
#include "files/information_viewer.h"
#include "reader/identify.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/toolkit.h"

namespace station {

namespace {

constexpr std::string_view software_version = " V1.21 ";

// Its parentheses are colour switches around the hot letters; the bar shows 80 characters.
constexpr std::string_view menu_text =
    "   (L)ECTURE     (R)ECHARGER    (P)ROGRAMMER    (E)FFACER    (I)NFORMATIONS      (Q)UITTER  ";

// The title box's text is 35 columns wide between its sides.
constexpr std::size_t title_box_width = 35;

constexpr bool fits_title_box(std::string_view line) {
    return line.size() <= title_box_width &&
           std::ranges::none_of(line, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}
static_assert(fits_title_box(settings::address_lines[0]),
              "CARDSTATION_ADDRESS_LINE1: 35 characters at most, no control character");
static_assert(fits_title_box(settings::address_lines[1]),
              "CARDSTATION_ADDRESS_LINE2: 35 characters at most, no control character");
static_assert(fits_title_box(settings::address_lines[2]),
              "CARDSTATION_ADDRESS_LINE3: 35 characters at most, no control character");

void quit(Station& station) {
    Screen& screen = station.ui.screen;
    screen.set_colours(colour::grey, colour::black);
    screen.clear_screen();
    station.reader.line.close();
    leave_station(station.platform);
}

// The menu letters, in the order of the menu bar, and what each one runs.
struct MenuEntry {
    char letter;
    void (*run)(Station&);
};
constexpr std::array<MenuEntry, 6> menu = {{
    {'L', [](Station& station) { read_card(station.reader, station.ledger); }},
    {'R', [](Station& station) { recharge_card(station.reader, station.ledger); }},
    {'P',
     [](Station& station) { program_card(station.reader, station.ledger, station.site_file); }},
    {'E', [](Station& station) { erase_card(station.reader, station.ledger); }},
    {'I', [](Station& station) { show_information_file(station.ui); }},
    {'Q', quit},
}};

const MenuEntry* menu_entry(const std::string& key) {
    if (key.size() != 1) return nullptr;
    for (const MenuEntry& entry : menu)
        if (entry.letter == key[0]) return &entry;
    return nullptr;
}

// The notice shown once after each start, in white on red.
void show_startup_notice(Station& station) {
    Ui& ui = station.ui;
    const std::string blank(49, ' ');
    show_framed_message(ui, layout::startup_notice_row, 0,
                        {" LIRE IMPERATIVEMENT LES INFORMATIONS TECHNIQUES ", blank,
                         "             TOUCHES DE COMMANDES                ",
                         "     Dans toutes les fonctions la touche [ESC]   ",
                         "        permet le retour au menu principal       ", blank},
                        white_on_red);
}

}  // namespace

std::string title_box_address_line(std::string_view text) {
    const std::size_t left = (title_box_width - text.size()) / 2;
    return "│"_cp + std::string(left, ' ') + std::string(text) +
           std::string(title_box_width - left - text.size(), ' ') + "│"_cp;
}

void show_title_box(Station& station) {
    Ui& ui = station.ui;
    Screen& screen = ui.screen;
    screen.set_colours(colour::grey, colour::blue);
    screen.set_scroll_band(layout::frame_top_row, layout::frame_bottom_row);
    screen.clear_band();

    const std::string blank_line = "│"_cp + std::string(title_box_width, ' ') + "│"_cp;
    std::vector<std::string> lines = {
        "┌"_cp + frame_rule(title_box_width) + "┐"_cp,
        blank_line,
        "│     PROGRAMMATEUR CARTE A PUCE    │"_cp,
        "│               QM731               │"_cp,
        blank_line,
        "│             KIT TOLVA             │"_cp,
    };
    for (std::string_view address_line : settings::address_lines)
        lines.push_back(title_box_address_line(address_line));
    lines.push_back(blank_line);
    lines.push_back("└"_cp + frame_rule(title_box_width) + "┘"_cp);

    screen.set_colours(colour::white, colour::blue);
    int row = layout::title_box_row;
    for (const std::string& line : lines) {
        screen.move_cursor(row++, layout::title_box_column);
        screen.write_text(line);
    }
    screen.set_colours(colour::grey, colour::blue);
    press_any_key(ui);
    clear_work_area(ui);
}

void draw_main_screen(Station& station) {
    Ui& ui = station.ui;
    Screen& screen = ui.screen;
    if (station.reader.version.empty()) station.reader.version = "?????";
    screen.reset_scroll_band();
    screen.set_colours(colour::grey, colour::blue);
    screen.move_cursor(layout::bar_row, 1);
    screen.set_colours(colour::blue, colour::grey);
    for (char c : menu_text) {
        if (c == '(')
            screen.set_colours(colour::red, colour::white);
        else if (c == ')')
            screen.set_colours(colour::black, colour::white);
        else
            screen.write_text(std::string(1, c));
    }

    screen.set_colours(colour::white, colour::blue);
    const std::string rule = frame_rule(layout::inner_width);
    screen.move_cursor(layout::frame_top_row, 1);
    screen.write_text("┌"_cp + rule + "┐"_cp);
    const std::string side_row = "│"_cp + std::string(layout::inner_width, ' ') + "│"_cp;
    // Rows 3-24, each wrapping on to the next.
    for (int row = layout::work_area_top_row; row <= layout::frame_bottom_row; ++row)
        screen.write_text(side_row);
    screen.move_cursor(layout::separator_row, layout::inner_left_column);
    screen.write_text(rule);
    screen.move_cursor(layout::frame_bottom_row, 1);
    screen.write_text("└"_cp + rule + "┘"_cp);

    screen.move_cursor(layout::status_row, layout::inner_left_column + 1);
    screen.set_colours(colour::black, colour::grey);
    screen.write_text("▒▒ Logiciel:"_cp + std::string(software_version) +
                      "▒▒████▒▒ Lecteur Carte: "_cp + station.reader.version +
                      " ▒▒████▒▒ Date:"_cp + station.platform.current_date() + " ▒▒"_cp);

    screen.set_colours(colour::grey, colour::blue);
    show_help(ui, " AIDE: Sélection rubriques."_cp);
}

void main_menu(Station& station) {
    Ui& ui = station.ui;
    for (;;) {
        run_step(station, [&] {
            ui.screen.set_colours(colour::grey, colour::blue);
            draw_main_screen(station);
        });
        if (!station.notice_shown) {
            run_step(station, [&] { identify_reader(station.reader); });
            station.notice_shown = true;
            run_steps(station, {
                                   [&] { clear_work_area(ui); },
                                   [&] { show_startup_notice(station); },
                                   [&] { wait_key(ui); },
                                   [&] { draw_main_screen(station); },
                               });
        }
        const MenuEntry* chosen = nullptr;
        for (;;) {
            std::string key;
            run_step(station, [&] { key = wait_key(ui); });
            chosen = menu_entry(key);
            if (chosen) break;
            run_step(station, [&] { draw_main_screen(station); });
        }
        run_step(station, [&] { chosen->run(station); });
    }
}

}  // namespace station
