// One operator's day at the station against the simulated reader, with the reader's slot worked by
// hand so that every screen stays until the operator acts: log in, read cards, program cards
// across the number 999, erase a card and read it back, recharge cards, page through the
// information file, quit; then the site file, the programming log and the reader's deck byte for
// byte, and the manager's report of the day. And the reader pulled out of its socket in the middle
// of a programming run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "base/cp850.h"
#include "tests/e2e/station_e2e.h"
#include "tests/harness/scratch_files.h"
#include "ui/layout.h"

namespace station::e2e {
namespace {

using station::testing::read_file;
using station::testing::write_file;

// The slot is worked by hand ("insert N", "remove"), and the reader answers at once.
constexpr const char* manual_reader = "--manual --no-pacing --echo-delay 0";

// ---- the station's clock, read around a step

struct ClockReading {
    std::string date;  // mm-dd-yyyy, as the station writes it
    std::string time;  // hh:mm:ss
    int month = 0;
    int year = 0;

    // Readings compare as texts in this form.
    std::string sortable() const { return date.substr(6) + date.substr(0, 5) + " " + time; }
};

ClockReading clock_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16], time[16];
    std::strftime(date, sizeof date, "%m-%d-%Y", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    return {date, time, local.tm_mon + 1, local.tm_year + 1900};
}

// A date as a card keeps it, "mm-yyyy": the year modulo 16 after 1999.
std::string card_date(const ClockReading& when) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%04d", when.month, 1999 + (when.year - 1999) % 16);
    return text;
}

// ---- what the screen shows

std::size_t characters(const std::string& utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// A whole row: `text` and blanks up to column 80.
std::string whole_row(const std::string& text) {
    return text + std::string(80 - characters(text), ' ');
}

std::size_t longest(const std::vector<std::string>& lines) {
    std::size_t width = 0;
    for (const std::string& line : lines) width = std::max(width, characters(line));
    return width;
}

// The rows of a message box around `lines`, each line drawn at its own length.
std::vector<std::string> box(const std::vector<std::string>& lines) {
    const std::size_t width = longest(lines);
    std::vector<std::string> rows = {"┌" + repeated("─", width) + "┐"};
    for (const std::string& line : lines) rows.push_back("│" + line + "│");
    rows.push_back("└" + repeated("─", width) + "┘");
    return rows;
}

// The column where a box around `lines` starts when it is centred on the screen.
int centred_column(const std::vector<std::string>& lines) {
    return static_cast<int>((80 - (longest(lines) + 2)) / 2 + 1);
}

std::string title_bar(std::size_t shading_before, const std::string& name) {
    return repeated("▒", shading_before) + name +
           repeated("▒", 80 - shading_before - characters(name));
}

const std::string blank_frame_row = "│" + std::string(78, ' ') + "│";
const std::string main_help = " AIDE: Sélection rubriques.";
const std::string removal_help = " Aide:  Le lecteur passe en mode autonome ";
const std::vector<std::string> insert_prompt = {" Insérer la carte dans le lecteur "};
const std::vector<std::string> remove_prompt = {" Enlever la carte du lecteur "};
const std::vector<std::string> done_box = {"  PROGRAMMATION EFFECTUER  ",
                                           "    RETIREZ VOTRE CARTE    "};
const std::vector<std::string> mismatch_box = {"      ATTENTION LE CODE CARTE      ",
                                               " NE CORRESPOND PAS A VOTRE LECTEUR ",
                                               "        RETIREZ VOTRE CARTE        "};
const std::vector<std::string> failed_box = {" PROBLEME DE PROGRAMMATION ",
                                             "    RETIREZ VOTRE CARTE    "};

// Rows 7-14 of the programming form from column 20, and its button on rows 16-18 from column 25.
std::vector<std::string> form_rows(const std::string& old_code, const std::string& new_code,
                                   const std::string& number, const std::string& duration) {
    const std::string boxes_top = "┌──────────────┐    ┌──────────────┐";
    const std::string boxes_bottom = "└──────────────┘    └──────────────┘";
    return {boxes_top,
            "│ Ancien  code │    │ Nouveau code │",
            "│     " + old_code + "     │    │     " + new_code + "     │",
            boxes_bottom,
            boxes_top,
            "│ Numéro CARTE │    │Unité de temps│",
            "│     " + number + "      │    │  " + duration + "s  x 64  │",
            boxes_bottom};
}
const std::vector<std::string> form_button = {
    "┌────────────────────────┐", "│      PROGRAMMATION     │", "└────────────────────────┘"};

const std::vector<std::string> help_of_field = {
    "",
    " Help: Ancien code nécessaire pour modifier la carte, sinon utiliser EFFACEMENT ",
    " Help: Code inscrit dans la carte et le lecteur pour fonctionnement autonome. ",
    " Help: Numéro d'identification de la carte ",
    " Help:Tps en seconde multiplié par 64 unités, décomptés pendant l'utilisation .",
    " Help: Lance la programmation de tous les codes saisies impérativement. "};

// ---- the files

std::string site_file_lines_3_to_6(const std::string& site_file) {
    std::size_t start = 0;
    for (int line = 0; line < 2; ++line) start = site_file.find("\r\n", start) + 2;
    return site_file.substr(start);
}

std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start) + " (no line end)");
    return lines;
}

bool is_time_of_day(const std::string& text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    for (std::size_t i : {0, 1, 3, 4, 6, 7})
        if (text[i] < '0' || text[i] > '9') return false;
    return text.substr(0, 2) < "24" && text.substr(3, 2) < "60" && text.substr(6, 2) < "60";
}

// What one validation of the form must leave in MEM.DAT: the card number and unit duration, and
// the station's clock between the two readings taken around it.
struct LoggedValidation {
    std::string number;
    std::string duration;
    ClockReading before, after;
};

void expect_programming_log(const std::string& log, const std::vector<LoggedValidation>& expected) {
    const std::vector<std::string> lines = crlf_lines(log);
    ASSERT_EQ(lines.size(), expected.size()) << log;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        SCOPED_TRACE("MEM.DAT line " + std::to_string(i + 1) + ": " + line);
        ASSERT_GE(line.size(), 28u);
        const ClockReading logged{line.substr(0, 10), line.substr(14, 8)};
        EXPECT_TRUE(is_time_of_day(logged.time));
        EXPECT_GE(logged.sortable(), expected[i].before.sortable());
        EXPECT_LE(logged.sortable(), expected[i].after.sortable());
        EXPECT_EQ(line.substr(10, 4), "    ");
        EXPECT_EQ(line.substr(22, 6), "      ");
        EXPECT_EQ(line.substr(28),
                  " N°:"_cp + expected[i].number + "    Unité:"_cp + expected[i].duration + "s");
    }
}

// The ledger's records, each its 16 fields (the station writes no quoted field).
std::vector<std::vector<std::string>> ledger_records(const std::filesystem::path& home) {
    std::vector<std::vector<std::string>> records;
    const std::vector<std::string> lines = crlf_lines(read_file(home / "REGISTRE.CSV"));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields(1);
        for (char c : lines[i]) {
            if (c == ',')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        EXPECT_EQ(fields.size(), 16u) << lines[i];
        fields.resize(16);
        records.push_back(fields);
    }
    return records;
}

// operation,outcome,card_type,card_number,unit_duration,card_date,units_left,error_count,
// log_number of each record.
std::vector<std::string> ledger_facts(const std::vector<std::vector<std::string>>& records) {
    std::vector<std::string> facts;
    for (const auto& record : records) {
        std::string text = record[6];
        for (std::size_t column = 7; column <= 14; ++column) text += "," + record[column];
        facts.push_back(text);
    }
    return facts;
}

// ---- the operator

// A card's summary on the read screen.
std::vector<std::string> summary(const std::string& user, const std::string& number,
                                 const std::string& duration, const std::string& date,
                                 const std::string& errors, const std::string& units) {
    return {" FABRICANT: ..&H0A1B ",
            " UTILISATEUR: " + user + " ",
            " N° CARTE: ......" + number + " ",
            " DUREE:    " + duration + "s x 64 ",
            " DATE:     " + date + " ",
            " ERREUR:.........." + errors + " ",
            " IL RESTE " + units + " Unités "};
}

const std::vector<std::string> month_names = {"Jan", "Fév", "Mar", "Avr", "Mai", "Jui",
                                              "Jui", "Aou", "Sep", "Oct", "Nov", "Déc"};

// The deck as the simulator writes it.
std::string deck_text(const std::vector<std::string>& cards) {
    std::string text = "# The cards of the day.\n";
    for (const std::string& card : cards) text += card + "\n";
    return text;
}

const std::vector<std::string> deck_at_dawn = {
    "type=MASTER code=1234 number=500 duration=120 date=03-2005 error_bits=F units=64 "
    "manufacturer=0A1B  # the master card",
    "type=CLIENT code=1234 number=042 duration=005 date=03-2003 error_bits=E units=7 "
    "manufacturer=0A1B  # a client card nearly used up",
    "type=BLANK code=0000 number=000 duration=000 date=00-1999 error_bits=0 units=0 "
    "manufacturer=0A1B  # a blank card",
    "type=BLANK code=0000 number=000 duration=000 date=00-1999 error_bits=0 units=0 "
    "manufacturer=0A1B  # another blank card",
    "type=CLIENT code=ABCD number=007 duration=060 date=05-2010 error_bits=F units=64 "
    "manufacturer=0A1B  # a card of another site",
};

// The first blank card of the deck once programmed with number 998 on `date` (mm-yyyy).
std::string first_blank_card_written(const std::string& date) {
    return "type=CLIENT code=1234 number=998 duration=030 date=" + date +
           " error_bits=F units=0 manufacturer=0A1B  # a blank card";
}

// The information file's lines as written (CP850) and as the viewer shows them: 40 lines, a few
// with marked spans.
struct InformationLine {
    std::string written, shown;
};

std::vector<InformationLine> information_lines() {
    std::vector<InformationLine> lines;
    for (int i = 1; i <= 40; ++i) {
        const std::string plain = "Note " + std::to_string(i) + " du carnet";
        lines.push_back({plain, plain});
    }
    lines[0] = {"/ NOTES DU JOUR \\", " NOTES DU JOUR "};
    lines[2] = {"Avant [ALERTE] apres", "Avant  ALERTE  apres"};
    lines[4] = {"Le {Numéro} de la carte"_cp, "Le Numéro de la carte"};
    lines[6] = {"<Prob de lecteur> a voir", "Prob de lecteur a voir"};
    lines[19] = {"Ligne 20 <en vert> encore", "Ligne 20 en vert encore"};
    return lines;
}

std::string information_file() {
    std::string text;
    for (const InformationLine& line : information_lines()) text += line.written + "\r\n";
    return text;
}

// Rows of the viewer showing the information file's lines `first` to `last` (from 1).
std::vector<std::string> viewer_rows(std::size_t first, std::size_t last) {
    const std::vector<InformationLine> lines = information_lines();
    std::vector<std::string> rows;
    for (std::size_t i = first; i <= last; ++i) rows.push_back(whole_row(lines[i - 1].shown));
    return rows;
}

class OperatorDay : public StationE2E {
  protected:
    void open_the_station(const std::string& reader_options = manual_reader) {
        set_up_home(access_code, "--number 998 --duration 030");
        site_file_at_dawn = read_file(home() / "CARTES.DAT");
        ASSERT_EQ(site_file_at_dawn.substr(0, 10), "998\r\n030\r\n");
        write_file(home() / "INF_CART.ASC", information_file());
        write_file(home() / "deck.txt", deck_text(deck_at_dawn));
        ASSERT_NO_FATAL_FAILURE(start_reader(reader_options));
        start_station();
        ASSERT_NO_FATAL_FAILURE(log_in());
        ASSERT_NO_FATAL_FAILURE(expect_main_screen());
    }

    void read_the_cards() {
        ASSERT_NO_FATAL_FAILURE(
            read_card(1, summary("MAITRE", "500", "120", "Mar  2005", " 0", " 64")));
        ASSERT_NO_FATAL_FAILURE(
            read_card(2, summary("CLIENT", "042", "005", "Mar  2003", " 1", ". 7")));
        window->type("l");
        ASSERT_NO_FATAL_FAILURE(insert_card(3));
        ASSERT_SCREEN(wait_for_box(layout::notice_row, {" TYPE DE CARTE INCONNU OU VIERGE "}));
        ASSERT_SCREEN(window->wait_for_row(
            25, " Aide:  Carte vierge ou mal programmée, utiliser la fonction programme "));
        window->press("Enter");
        ASSERT_NO_FATAL_FAILURE(remove_card());
    }

    // The first blank card gets number 998 as a client card; the form comes back with 999.
    void program_the_first_blank_card() {
        window->type("p");
        ASSERT_SCREEN(window->wait_for_row(
            layout::bar_row, title_bar(layout::programming_title_shading, "<  PROGRAMMATION  >")));
        const std::string blank(28, ' ');
        ASSERT_SCREEN(wait_for_box(
            layout::card_type_choice_row,
            {blank, "    1 - CARTE MAITRE        ", blank, "    2 - CARTE CLIENT        ", blank},
            layout::card_type_choice_column));
        window->type("2");
        ASSERT_NO_FATAL_FAILURE(expect_form(1, form_rows("????", "????", "998", "030")));
        fill_fields({"0000", "1234", "", ""});
        ASSERT_NO_FATAL_FAILURE(expect_form(5, form_rows("0000", "1234", "998", "030")));
        ASSERT_NO_FATAL_FAILURE(program_card(3, "999", "030"));
        ASSERT_NO_FATAL_FAILURE(expect_form(1, form_rows("0000", "1234", "999", "030")));
    }

    // The other blank card and the old client card, the numbers running on across 999; the
    // last with a unit duration too long for a card.
    void program_two_more_client_cards() {
        fill_fields({"", "", "", ""});
        ASSERT_NO_FATAL_FAILURE(expect_form(5, form_rows("0000", "1234", "999", "030")));
        ASSERT_NO_FATAL_FAILURE(program_card(4, "001", "030"));

        ASSERT_NO_FATAL_FAILURE(expect_form(1, form_rows("0000", "1234", "001", "030")));
        fill_fields({"1234", "", "", "300"});
        ASSERT_NO_FATAL_FAILURE(expect_form(5, form_rows("1234", "1234", "001", "300")));
        ASSERT_NO_FATAL_FAILURE(program_card(2, "002", "255"));

        ASSERT_NO_FATAL_FAILURE(expect_form(1, form_rows("1234", "1234", "002", "255")));
        window->press("Escape");
        ASSERT_NO_FATAL_FAILURE(expect_main_screen());
    }

    // The master card gets a new code and comes out a client card with its number and unit
    // duration.
    void erase_the_master_card() {
        window->type("e");
        ASSERT_SCREEN(window->wait_for_row(
            layout::bar_row, title_bar(layout::erasing_title_shading, "<  EFFACEMENT >")));
        ASSERT_SCREEN(window->wait_for_row(
            25, whole_row(" Aide: Efface la carte à puce si elle a été déjà programmée.")));
        ASSERT_SCREEN(wait_for_box(layout::notice_row, {" CONFIRMER L'EFFACEMENT (O/N) "}));
        window->type("o");
        ASSERT_NO_FATAL_FAILURE(insert_card(1));
        ASSERT_SCREEN(wait_for_box(layout::notice_row, remove_prompt));
        tell_reader("remove");
        ASSERT_SCREEN(window->wait_for_rows(7, form_rows("XXXX", "????", "500", "120"), 20));
        ASSERT_SCREEN(window->wait_for_row(layout::help_row, whole_row(removal_help)));
        fill_fields({"5678", "", ""});
        ASSERT_SCREEN(window->wait_for_rows(7, form_rows("XXXX", "5678", "500", "120"), 20));
        window->press("Enter");
        ASSERT_NO_FATAL_FAILURE(insert_card(1));
        ASSERT_SCREEN(wait_for_box(layout::result_box_row, done_box));
        erased_on = clock_now();
        tell_reader("remove");
        ASSERT_NO_FATAL_FAILURE(expect_main_screen());
    }

    void read_the_erased_card() {
        const std::string date = month_names[static_cast<std::size_t>(erased_on.month - 1)] + "  " +
                                 card_date(erased_on).substr(3);
        ASSERT_NO_FATAL_FAILURE(read_card(1, summary("CLIENT", "500", "120", date, " 0", " 64")));
    }

    // The client card nearly used up, then a card of another site, which the reader refuses.
    void recharge_two_cards() {
        ASSERT_NO_FATAL_FAILURE(recharge_card(2, done_box, layout::result_box_row));
        ASSERT_NO_FATAL_FAILURE(recharge_card(5, failed_box, layout::failed_result_box_row));
    }

    void page_through_the_information_file() {
        window->type("i");
        ASSERT_SCREEN(window->wait_for_row(
            layout::bar_row, title_bar(layout::information_title_shading, "<  INFORMATIONS  >")));
        ASSERT_SCREEN(window->wait_for_row(layout::help_row,
                                           whole_row("  Aide: Appuyer sur une touche ....")));
        ASSERT_SCREEN(window->wait_for_rows(2, {std::string(80, ' '), std::string(80, ' ')}));
        ASSERT_SCREEN(window->wait_for_rows(4, viewer_rows(1, 18)));
        window->type(" ");
        ASSERT_SCREEN(window->wait_for_rows(3, viewer_rows(16, 36)));
        window->type(" ");
        ASSERT_SCREEN(window->wait_for_rows(3, viewer_rows(20, 40)));
        ASSERT_SCREEN(window->wait_for_rows(
            24,
            {std::string(80, ' '),
             "              <Fin du FICHIER> ......... Appuyez sur [ESC]                      "}));
        window->press("Escape");
        ASSERT_NO_FATAL_FAILURE(expect_main_screen());
    }

    void quit() {
        window->type("q");
        ASSERT_SCREEN(window->wait_for_exit() == 0);
    }

    void check_the_files() {
        EXPECT_EQ(read_file(home() / "CARTES.DAT"),
                  "002\r\n255\r\n" + site_file_lines_3_to_6(site_file_at_dawn));
        expect_programming_log(read_file(home() / "MEM.DAT"), validations);
        // The cards written today keep this month.
        if (card_date(day_start) != card_date(clock_now()))
            GTEST_SKIP() << "the month changed during the day: the cards' dates are not certain";
        const std::string today = card_date(day_start);
        EXPECT_EQ(
            read_file(home() / "deck.txt"),
            deck_text({
                "type=CLIENT code=5678 number=500 duration=120 date=" + today +
                    " error_bits=F units=64 manufacturer=0A1B  # the master card",
                "type=CLIENT code=1234 number=001 duration=255 date=" + today +
                    " error_bits=F units=64 manufacturer=0A1B  # a client card nearly used up",
                first_blank_card_written(today),
                "type=CLIENT code=1234 number=999 duration=030 date=" + today +
                    " error_bits=F units=0 manufacturer=0A1B  # another blank card",
                deck_at_dawn[4],
            }));
    }

    // The ledger's figures, as cardstation-report gives them from a shell: what the operator did
    // (`figures`, as its JSON gives them), and an audit that finds nothing.
    void check_the_report(const std::string& figures) {
        const std::string command =
            CARDSTATION_BUILD_DIR "/cardstation-report --json --home '" + home().string() + "'";
        FILE* const pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string json;
        char piece[4096];
        for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, pipe)) > 0;)
            json.append(piece, got);
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << json;
        EXPECT_NE(json.find("\"total\": {" + figures + "}"), std::string::npos) << json;
    }

    // The programming form validated with `card` in the reader, which refuses it: another
    // site's code. The station waits for the reader's whole answer before it knows.
    void program_refused_card(int card) {
        window->press("Enter");
        ASSERT_NO_FATAL_FAILURE(insert_card(card));
        ASSERT_SCREEN(wait_for_box(layout::result_box_row, mismatch_box));
        tell_reader("remove");
    }

    // Erases `card`, which the form shows with `number` and `duration`, with the code 1234; the
    // reader writes it (`done`) or refuses it, and a key follows the refusal.
    void erase_card(int card, const std::string& number, const std::string& duration, bool done) {
        window->type("e");
        ASSERT_SCREEN(wait_for_box(layout::notice_row, {" CONFIRMER L'EFFACEMENT (O/N) "}));
        window->type("o");
        ASSERT_NO_FATAL_FAILURE(insert_card(card));
        ASSERT_SCREEN(wait_for_box(layout::notice_row, remove_prompt));
        tell_reader("remove");
        ASSERT_SCREEN(window->wait_for_rows(7, form_rows("XXXX", "????", number, duration), 20));
        fill_fields({"1234", "", "", ""});
        ASSERT_NO_FATAL_FAILURE(insert_card(card));
        ASSERT_SCREEN(wait_for_box(layout::result_box_row, done ? done_box : mismatch_box));
        tell_reader("remove");
        if (!done) window->press("Enter");
        ASSERT_NO_FATAL_FAILURE(expect_main_screen());
    }

    // ---- the steps of an operation

    void expect_main_screen() {
        ASSERT_SCREEN(window->wait_for_rows(
            layout::bar_row,
            {"   LECTURE     RECHARGER    PROGRAMMER    EFFACER    INFORMATIONS      QUITTER  ",
             "┌" + repeated("─", 78) + "┐"}));
        ASSERT_SCREEN(window->wait_for_rows(layout::work_area_top_row,
                                            std::vector<std::string>(19, blank_frame_row)));
        const std::string status =
            "│ ▒▒ Logiciel: V1.21 ▒▒████▒▒ Lecteur Carte: V1.02 ▒▒████▒▒ Date:";
        ASSERT_SCREEN(window->wait_for_rows(layout::separator_row,
                                            {"│" + repeated("─", 78) + "│", status,
                                             "└" + repeated("─", 78) + "┘", whole_row(main_help)}));
        // Today's date, or yesterday's when midnight has just passed.
        const std::string shown =
            window->capture()[layout::status_row - 1].substr(status.size(), 10);
        EXPECT_TRUE(shown == day_start.date || shown == clock_now().date) << shown;
        ASSERT_SCREEN(window->wait_for_row(layout::status_row, status + shown + " ▒▒ │"));
    }

    bool wait_for_box(int top_row, const std::vector<std::string>& lines, int column = 0) {
        return window->wait_for_rows(top_row, box(lines), column ? column : centred_column(lines));
    }

    // The card goes in when the station asks for it.
    void insert_card(int card) {
        ASSERT_SCREEN(wait_for_box(layout::notice_row, insert_prompt));
        tell_reader("insert " + std::to_string(card));
    }

    // The card comes out when the station asks for it, and the main screen is back.
    void remove_card() {
        ASSERT_SCREEN(wait_for_box(layout::notice_row, remove_prompt));
        ASSERT_SCREEN(window->wait_for_row(layout::help_row, whole_row(removal_help)));
        tell_reader("remove");
        ASSERT_NO_FATAL_FAILURE(expect_main_screen());
    }

    void read_card(int card, const std::vector<std::string>& card_summary) {
        window->type("l");
        ASSERT_SCREEN(window->wait_for_row(
            layout::bar_row, title_bar(layout::reading_title_shading, "<  LECTURE  >")));
        ASSERT_SCREEN(window->wait_for_row(layout::help_row,
                                           whole_row(" Aide:  Visualise le contenu de la carte ")));
        ASSERT_NO_FATAL_FAILURE(insert_card(card));
        ASSERT_SCREEN(
            wait_for_box(layout::card_summary_row, card_summary, layout::card_summary_column));
        window->press("Enter");
        ASSERT_NO_FATAL_FAILURE(remove_card());
    }

    // Types each text into its field of the form (nothing for an empty one) and goes on with
    // Enter.
    void fill_fields(const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            if (!text.empty()) window->type(text);
            window->press("Enter");
        }
    }

    void expect_form(int active_field, const std::vector<std::string>& rows) {
        ASSERT_SCREEN(window->wait_for_rows(7, rows, 20));
        ASSERT_SCREEN(window->wait_for_rows(16, form_button, 25));
        ASSERT_SCREEN(window->wait_for_row(
            25, whole_row(help_of_field[static_cast<std::size_t>(active_field)])));
    }

    // Validates the form on its button with `card` in the reader, which the log must record
    // with `number` and `duration`; the form comes back.
    void program_card(int card, const std::string& number, const std::string& duration) {
        LoggedValidation validation{number, duration, clock_now(), {}};
        window->press("Enter");
        ASSERT_NO_FATAL_FAILURE(insert_card(card));
        ASSERT_SCREEN(wait_for_box(layout::result_box_row, done_box));
        validation.after = clock_now();
        validations.push_back(validation);
        tell_reader("remove");
    }

    void recharge_card(int card, const std::vector<std::string>& result_box, int box_row) {
        window->type("r");
        ASSERT_SCREEN(window->wait_for_row(
            layout::bar_row, title_bar(layout::recharge_title_shading, "<  RECHARGE >")));
        ASSERT_SCREEN(window->wait_for_row(
            layout::help_row, whole_row(" Aide: Recharge la puce si le code est valide")));
        ASSERT_NO_FATAL_FAILURE(insert_card(card));
        ASSERT_SCREEN(wait_for_box(box_row, result_box));
        tell_reader("remove");
        ASSERT_NO_FATAL_FAILURE(expect_main_screen());
    }

    const ClockReading day_start = clock_now();
    ClockReading erased_on;
    std::string site_file_at_dawn;
    std::vector<LoggedValidation> validations;
};

TEST_F(OperatorDay, FromLogInToQuit) {
    ASSERT_NO_FATAL_FAILURE(open_the_station());
    ASSERT_NO_FATAL_FAILURE(read_the_cards());
    ASSERT_NO_FATAL_FAILURE(program_the_first_blank_card());
    ASSERT_NO_FATAL_FAILURE(program_two_more_client_cards());
    ASSERT_NO_FATAL_FAILURE(erase_the_master_card());
    ASSERT_NO_FATAL_FAILURE(read_the_erased_card());
    ASSERT_NO_FATAL_FAILURE(recharge_two_cards());
    ASSERT_NO_FATAL_FAILURE(page_through_the_information_file());
    ASSERT_NO_FATAL_FAILURE(quit());
    check_the_files();
    // The numbers ran on across 999.
    check_the_report(
        "\"programmed_master\": 0, \"programmed_client\": 3, \"erased\": 1, \"refused\": 0, "
        "\"failed\": 0, \"unknown\": 0, \"recharged\": 1, \"recharge_failed\": 1, "
        "\"recharge_unknown\": 0, \"reads\": 4");
}

// Each operation on a card of this site, then on the card of another site's code, as the ledger
// records it: reads, a card programmed and one refused, an erase of each, a recharge of each.
TEST_F(OperatorDay, TheLedgerRecordsEveryOperationAndHowItEnded) {
    ASSERT_NO_FATAL_FAILURE(open_the_station());
    ASSERT_NO_FATAL_FAILURE(
        read_card(2, summary("CLIENT", "042", "005", "Mar  2003", " 1", ". 7")));
    ASSERT_NO_FATAL_FAILURE(
        read_card(5, summary("CLIENT", "007", "060", "Mai  2010", " 0", " 64")));

    window->type("p");
    window->type("2");
    ASSERT_NO_FATAL_FAILURE(expect_form(1, form_rows("????", "????", "998", "030")));
    fill_fields({"1234", "1234", "", ""});
    ASSERT_NO_FATAL_FAILURE(program_card(2, "999", "030"));
    ASSERT_NO_FATAL_FAILURE(expect_form(1, form_rows("1234", "1234", "999", "030")));
    fill_fields({"", "", "", ""});
    ASSERT_NO_FATAL_FAILURE(program_refused_card(5));
    ASSERT_NO_FATAL_FAILURE(expect_main_screen());

    ASSERT_NO_FATAL_FAILURE(erase_card(2, "998", "030", true));
    ASSERT_NO_FATAL_FAILURE(erase_card(5, "007", "060", false));
    ASSERT_NO_FATAL_FAILURE(recharge_card(2, done_box, layout::result_box_row));
    ASSERT_NO_FATAL_FAILURE(recharge_card(5, failed_box, layout::failed_result_box_row));
    ASSERT_NO_FATAL_FAILURE(quit());

    const auto records = ledger_records(home());
    EXPECT_EQ(ledger_facts(records), (std::vector<std::string>{
                                         "read,read,client,042,005,Mar  2003,7,1,",
                                         "read,read,client,007,060,Mai  2010,64,0,",
                                         "program,started,client,998,030,,,,999",
                                         "program,written,client,998,030,,,,999",
                                         "program,started,client,999,030,,,,001",
                                         "program,refused,client,999,030,,,,001",
                                         "erase,started,client,998,030,,,,",
                                         "erase,written,client,998,030,,,,",
                                         "erase,started,client,007,060,,,,",
                                         "erase,refused,client,007,060,,,,",
                                         "recharge,started,,,,,,,",
                                         "recharge,done,,,,,,,",
                                         "recharge,started,,,,,,,",
                                         "recharge,failed,,,,,,,",
                                     }));
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        SCOPED_TRACE("record " + std::to_string(i + 1));
        // 2027-01-03T18:05:31+01:00, today's date (or tomorrow's, past midnight).
        ASSERT_EQ(record[0].size(), 25u) << record[0];
        EXPECT_TRUE(record[0].substr(0, 10) >=
                    day_start.date.substr(6) + "-" + day_start.date.substr(0, 5))
            << record[0];
        EXPECT_TRUE(record[0][22] == ':' && (record[0][19] == '+' || record[0][19] == '-'));
        EXPECT_EQ(record[1], host);
        EXPECT_TRUE(record[2].starts_with("/dev/pts/")) << record[2];
        EXPECT_EQ(record[3], "COM2");
        EXPECT_EQ(record[4], (home() / "COM2").string());
        EXPECT_EQ(record[5], "V1.02");
        // One id for an operation's records, another for the next operation's.
        const bool closes = record[7] != "started" && i > 0 && records[i - 1][7] == "started";
        if (i > 0) {
            EXPECT_EQ(record[15] == records[i - 1][15], closes) << record[15];
        }
    }
    // A programming's records name its MEM.DAT line.
    const std::vector<std::string> log = crlf_lines(read_file(home() / "MEM.DAT"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(28, 7), " N°:999"_cp);
    EXPECT_EQ(log[1].substr(28, 7), " N°:001"_cp);
    EXPECT_EQ(records[2][0].substr(11, 8), log[0].substr(14, 8));
    // Each refusal counts once, the erase's with the programming's.
    check_the_report(
        "\"programmed_master\": 0, \"programmed_client\": 1, \"erased\": 1, \"refused\": 2, "
        "\"failed\": 0, \"unknown\": 0, \"recharged\": 1, \"recharge_failed\": 1, "
        "\"recharge_unknown\": 0, \"reads\": 2");
}

// The reader pulled out of its socket while the block for the second card of a programming run
// is on its way: its side of the pseudo-terminal closes, the station's next look at the line
// fails. The reader's echoes come too late from the second block on, so that the station waits
// for one, for as long as it ever waits for an echo, when the reader goes.
TEST_F(OperatorDay, ReaderPulledOutInTheMiddleOfAProgrammingRun) {
    ASSERT_NO_FATAL_FAILURE(open_the_station());
    ASSERT_NO_FATAL_FAILURE(program_the_first_blank_card());
    tell_reader("fault slow-echo on");
    ASSERT_SCREEN(wait_for_reader_log("slow-echo"));

    LoggedValidation second{"001", "030", clock_now(), {}};
    fill_fields({"", "", "", "", ""});
    const std::string block_start = "<- P: a programming block follows";
    ASSERT_SCREEN(poll_until(patience, [&] {
        const std::string log = reader_log();
        return log.find(block_start) != log.rfind(block_start);
    }));
    stop_reader(SIGKILL);
    const std::string log = reader_log();
    EXPECT_EQ(log.find("<- O: write"), log.rfind("<- O: write")) << "the block was whole\n" << log;

    // An input/output error on the reader line: the box in a cleared work area; the title bar
    // and the help line stay as the operation left them. A key leads to the access code.
    ASSERT_SCREEN(wait_for_box(layout::notice_row, {" ERREUR TYPE:  57 "}));
    second.after = clock_now();
    ASSERT_SCREEN(window->wait_for_rows(3, std::vector<std::string>(7, blank_frame_row)));
    ASSERT_SCREEN(window->wait_for_rows(13, std::vector<std::string>(9, blank_frame_row)));
    ASSERT_SCREEN(window->wait_for_row(
        layout::bar_row, title_bar(layout::programming_title_shading, "<  PROGRAMMATION  >")));
    ASSERT_SCREEN(window->wait_for_row(layout::help_row, whole_row(help_of_field[5])));
    window->press("Enter");
    ASSERT_SCREEN(
        window->wait_for_row(12, whole_row("                            CODE D'ACCES: ----")));
    window->press("Escape");
    ASSERT_SCREEN(window->wait_for_exit() == 0);

    // The second validation is in both files; the deck holds the first card as written.
    EXPECT_EQ(read_file(home() / "CARTES.DAT"),
              "001\r\n030\r\n" + site_file_lines_3_to_6(site_file_at_dawn));
    validations.push_back(second);
    expect_programming_log(read_file(home() / "MEM.DAT"), validations);
    // The block never reached the reader whole: the card was not written, and the ledger says
    // so rather than "unknown".
    EXPECT_EQ(
        ledger_facts(ledger_records(home())),
        (std::vector<std::string>{
            "program,started,client,998,030,,,,999", "program,written,client,998,030,,,,999",
            "program,started,client,999,030,,,,001", "program,dialogue,client,999,030,,,,001"}));
    if (card_date(day_start) != card_date(clock_now()))
        GTEST_SKIP() << "the month changed during the run: the card's date is not certain";
    std::vector<std::string> deck = deck_at_dawn;
    deck[2] = first_blank_card_written(card_date(day_start));
    EXPECT_EQ(read_file(home() / "deck.txt"), deck_text(deck));
}

}  // namespace
}  // namespace station::e2e
