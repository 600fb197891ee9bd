// The installation's lock as an operator meets it: held by a command run under
// cardstation-setup --locked (a backup, say), a validation of the form waits, says so on the help
// row, and Esc gives it up with nothing recorded, back in the form.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/station_e2e.h"
#include "tests/harness/scratch_files.h"
#include "ui/layout.h"

namespace station::e2e {
namespace {

using station::testing::read_file;

struct SiteLockE2E : StationE2E {};

TEST_F(SiteLockE2E, AValidationWaitingForALockedCommandIsToldAndEscReturnsToTheForm) {
    ASSERT_NO_FATAL_FAILURE(set_up_home(access_code, "--number 041"));
    ASSERT_NO_FATAL_FAILURE(start_reader("--manual --no-pacing --echo-delay 0"));
    start_station();
    ASSERT_NO_FATAL_FAILURE(log_in());
    window->type("p");
    ASSERT_SCREEN(window->wait_for("2 - CARTE CLIENT"));
    window->type("2");
    ASSERT_SCREEN(window->wait_for("Ancien  code"));
    for (const char* text : {"1234", "1234", "", ""}) {
        window->type(text);
        window->press("Enter");
    }
    const std::string button_help =
        " Help: Lance la programmation de tous les codes saisies impérativement.";
    ASSERT_SCREEN(window->wait_for_row(layout::help_row, button_help));
    const std::string site = read_file(home() / "CARTES.DAT");

    // The command holds the lock until Enter is pressed in its own window.
    TmuxWindow backup(build_path("cardstation-setup") + " --home " + shell_quote(home().string()) +
                      " --locked sh -c 'echo holding; read answer'");
    ASSERT_ON(backup, backup.wait_for("holding"));
    window->press("Enter");
    EXPECT_SCREEN(window->wait_for_row(
        layout::help_row,
        " Fichiers du site occupés (autre station ou serveur): patienter, ou Echap"));
    window->press("Escape");
    EXPECT_SCREEN(window->wait_for_row(layout::help_row, button_help));
    EXPECT_SCREEN(window->wait_for("│     041      │"));
    EXPECT_EQ(read_file(home() / "CARTES.DAT"), site);
    EXPECT_FALSE(std::filesystem::exists(home() / "MEM.DAT"));

    backup.press("Enter");
    EXPECT_ON(backup, backup.wait_for_exit() == 0);
    window->press("Escape");
    ASSERT_SCREEN(window->wait_for_row(layout::help_row, " AIDE: Sélection rubriques."));
    window->type("q");
    EXPECT_SCREEN(window->wait_for_exit() == 0);
}

}  // namespace
}  // namespace station::e2e
