// ./demo as a new user meets it: each demonstration in a directory of its own, removed at its end,
// and a word after the station ends on how it ended and how to start again.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "tests/e2e/tmux_window.h"
#include "tests/harness/scratch_files.h"
#include "ui/layout.h"

namespace station::e2e {
namespace {

namespace fs = std::filesystem;

class DemoE2E : public ::testing::Test {
  protected:
    // ./demo in a window of its own, with its demonstration directories under `temporary`.
    static std::unique_ptr<TmuxWindow> start_demo(const fs::path& temporary) {
        return std::make_unique<TmuxWindow>("env TMPDIR=" + shell_quote(temporary.string()) + " " +
                                            shell_quote(CARDSTATION_SOURCE_DIR "/demo") + " " +
                                            shell_quote(CARDSTATION_BUILD_DIR));
    }
    std::size_t demonstrations() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(temporary.path()), {}));
    }

    testing::ScratchDirectory temporary;
};

#define EXPECT_ON(w, condition) EXPECT_TRUE(condition) << "screen:\n" << (w).last_screen()
#define ASSERT_ON(w, condition) ASSERT_TRUE(condition) << "screen:\n" << (w).last_screen()

TEST_F(DemoE2E, TwoDemonstrationsKeepTheirOwnDirectoriesAndSayHowTheyEnded) {
    auto first = start_demo(temporary.path());
    auto second = start_demo(temporary.path());
    ASSERT_ON(*first, first->wait_for("ACCESS CODE: 1234", 120));
    ASSERT_ON(*second, second->wait_for("ACCESS CODE: 1234", 120));
    EXPECT_EQ(demonstrations(), 2u);

    // The first one all the way to the main screen and out through Q.
    first->press("Enter");
    ASSERT_ON(*first, first->wait_for("CODE D'ACCES: ----"));
    first->type("1234");
    ASSERT_ON(*first, first->wait_for("APPUYER sur une TOUCHE"));
    first->type("x");
    ASSERT_ON(*first, first->wait_for("LIRE IMPERATIVEMENT LES INFORMATIONS TECHNIQUES"));
    first->type("x");
    ASSERT_ON(*first, first->wait_for_row(layout::help_row, " AIDE: Sélection rubriques."));
    first->type("q");
    EXPECT_ON(*first, first->wait_for_exit() == 0);
    EXPECT_ON(*first, first->wait_for("demo: the station has ended."));
    EXPECT_ON(*first, first->wait_for("To start the demonstration again:"));
    EXPECT_EQ(demonstrations(), 1u);  // the second one's is still there

    // A wrong code ends the station at once: the demonstration says why.
    second->press("Enter");
    ASSERT_ON(*second, second->wait_for("CODE D'ACCES: ----"));
    second->type("4321");
    EXPECT_ON(*second, second->wait_for_exit() == 0);
    EXPECT_ON(*second, second->wait_for("the access code typed was not 1234"));
    EXPECT_EQ(demonstrations(), 0u);
}

// Interrupted at the access prompt (Ctrl+C), or its window closed: the simulator may end on the
// same signal before the demonstration stops it, and the directory goes all the same.
TEST_F(DemoE2E, AnInterruptedOrClosedDemonstrationLeavesNothingBehind) {
    for (const bool close_window : {false, true}) {
        SCOPED_TRACE(close_window ? "window closed" : "Ctrl+C");
        const std::size_t before = demonstrations();
        auto demo = start_demo(temporary.path());
        ASSERT_ON(*demo, demo->wait_for("ACCESS CODE: 1234", 120));
        demo->press("Enter");
        ASSERT_ON(*demo, demo->wait_for("CODE D'ACCES: ----"));
        if (close_window) {
            demo.reset();
        } else {
            demo->press("C-c");
            EXPECT_ON(*demo, demo->wait_for_end());
        }
        EXPECT_TRUE(poll_until(patience, [&] { return demonstrations() == before; }));
    }
}

}  // namespace
}  // namespace station::e2e
