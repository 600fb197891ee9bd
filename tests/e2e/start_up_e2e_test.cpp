// The station's start as a new user meets it: set up, log in, identify the reader, read the
// information file, quit; and the ways a start goes wrong.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/e2e/station_e2e.h"
#include "ui/layout.h"

namespace station::e2e {
namespace {

TEST_F(StationE2E, LogInIdentifyReadInformationQuit) {
    set_up_home();
    start_reader();
    start_station();
    log_in();
    EXPECT_SCREEN(
        window->wait_for("│ ▒▒ Logiciel: V1.21 ▒▒████▒▒ Lecteur Carte: V1.02 ▒▒████▒▒ Date:"));
    window->type("i");
    EXPECT_SCREEN(window->wait_for("<  INFORMATIONS  >"));
    window->press("Escape");
    EXPECT_SCREEN(window->wait_for("<Fin du FICHIER>"));
    window->press("Escape");
    EXPECT_SCREEN(window->wait_for_row(layout::help_row, " AIDE: Sélection rubriques."));
    window->type("q");
    EXPECT_SCREEN(window->wait_for_exit() == 0);
    for (const std::string& row : window->capture())
        if (row.rfind("Pane is dead", 0) != 0) {  // tmux's own note under the ended program
            EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << row;
        }
}

// The benchmark's trace holds when keys came and when the screen went out (with the cells that
// changed), and nothing of what was typed: the access code is typed too.
TEST_F(StationE2E, TraceHoldsTimesOnlyNeverTheKeysTyped) {
    set_up_home();
    start_reader();
    const std::filesystem::path trace = home() / "trace";
    start_station("", "CARDSTATION_TRACE=" + shell_quote(trace.string()));
    log_in();
    std::istringstream lines(testing::read_file(trace));
    int keys = 0, draws = 0;
    const std::regex event(R"(key [0-9]+\.[0-9]{6}|drawn [0-9]+\.[0-9]{6} [0-9]+)");
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, event)) << line;
        (line.starts_with("key") ? keys : draws) += 1;
    }
    EXPECT_GE(keys, 3);  // the code, then a key at the title box and at the notice
    EXPECT_GE(draws, 4);
}

TEST_F(StationE2E, WrongAccessCodeEndsSilentlyWithThePromptOnScreen) {
    set_up_home();
    start_reader();
    start_station();
    ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
    window->type("4321");
    EXPECT_SCREEN(window->wait_for_exit() == 0);
    EXPECT_SCREEN(window->wait_for("CODE D'ACCES: ****"));
}

TEST_F(StationE2E, MissingSiteFileShowsTheBoxThenAsksAgain) {
    start_reader();
    start_station();
    ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
    window->type("1234");
    EXPECT_SCREEN(window->wait_for("│ FICHIER INTROUVABLE ...│"));
    window->press("Enter");
    EXPECT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
    window->press("Escape");
    EXPECT_SCREEN(window->wait_for_exit() == 0);
}

TEST_F(StationE2E, SilentReaderLeadsToThePowerPrompt) {
    set_up_home();
    start_reader("--fault silent");
    start_station();
    ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
    window->type(access_code);
    ASSERT_SCREEN(window->wait_for("APPUYER sur une TOUCHE"));
    window->press("Enter");
    ASSERT_SCREEN(window->wait_for(" ATTENTE REPONSE DU LECTEUR "));
    window->press("Escape");
    EXPECT_SCREEN(window->wait_for(" METTRE SOUS TENSION LE LECTEUR "));
    tell_reader("fault silent off");
    tell_reader("off");
    tell_reader("on");  // the power-up bytes end the prompt
    EXPECT_SCREEN(window->wait_for("LIRE IMPERATIVEMENT"));
    window->press("Enter");
    EXPECT_SCREEN(window->wait_for("Lecteur Carte: ????? "));
}

TEST_F(StationE2E, MissingReaderDeviceGivesTheFileBox) {
    set_up_home();
    start_station();  // no simulator: COM2 names nothing
    ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
    window->type(access_code);
    ASSERT_SCREEN(window->wait_for("APPUYER sur une TOUCHE"));
    window->press("Enter");
    EXPECT_SCREEN(window->wait_for("│ FICHIER INTROUVABLE ...│"));
}

// A relative CARDSTATION_HOME names a directory from where the station was started, at every
// start of the sequence: after a restart from inside it too, here the one that a missing reader
// device gives.
TEST_F(StationE2E, ARelativeHomeIsTheSameDirectoryAfterARestart) {
    set_up_home();
    const std::string relative_home = "CARDSTATION_HOME=" + shell_quote(home().filename().string());
    window = std::make_unique<TmuxWindow>(
        "/bin/sh -c " + shell_quote("cd " + shell_quote(home().parent_path().string()) +
                                    " && exec " + station_command("", first_port, relative_home)));
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
        window->type(access_code);
        ASSERT_SCREEN(window->wait_for("APPUYER sur une TOUCHE"));  // the site file was there
        window->press("Enter");
        ASSERT_SCREEN(window->wait_for("│ FICHIER INTROUVABLE ...│"));  // the reader is not
        window->press("Enter");
    }
}

// Its own terminal named as the reader line, under either name, is refused with the box of a
// device in use: the station never sets its own screen to the line's speed nor writes to it.
TEST_F(StationE2E, TheStationsOwnTerminalIsNoReaderLine) {
    set_up_home();
    for (const char* own : {"/dev/tty", "\"$(tty)\""}) {
        SCOPED_TRACE(own);
        start_station("", std::string("CARDSTATION_COM2=") + own);
        ASSERT_NO_FATAL_FAILURE(pass_title_box(*window));
        EXPECT_SCREEN(window->wait_for("│ FICHIER DEJA OUVERT │"));
    }
}

// Started without standard error, the station has /dev/null there, not one of its own files.
TEST_F(StationE2E, AClosedStandardErrorIsDevNull) {
    set_up_home();
    start_reader();
    start_station("2>&-");
    ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
    std::error_code error;
    EXPECT_EQ(
        std::filesystem::read_symlink("/proc/" + std::to_string(window->pid()) + "/fd/2", error),
        "/dev/null");
}

// A terminal that cannot show the screen is refused at once, with a sentence and status 1: an
// unknown type, one without cursor addressing, which would show only the last row, and none.
TEST_F(StationE2E, ATerminalThatCannotShowTheScreenIsRefused) {
    set_up_home();
    start_reader();
    const struct {
        const char* type;
        const char* sentence;
    } cases[] = {
        {"no-such-terminal", "unknown terminal type: no-such-terminal"},
        {"dumb", "unusable terminal type: dumb"},
        {"", "no terminal type: TERM is not set"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.type);
        const std::filesystem::path said = home() / "stderr";
        window = std::make_unique<TmuxWindow>(
            station_command("", first_port, std::string("TERM=") + refused.type) + " 2>" +
            shell_quote(said.string()));
        EXPECT_SCREEN(window->wait_for_exit() == 1);
        const std::string sentence = testing::read_file(said);
        EXPECT_TRUE(sentence.starts_with(std::string("cardstation: ") + refused.sentence))
            << sentence;
    }
}

}  // namespace
}  // namespace station::e2e
