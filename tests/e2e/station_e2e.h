// An installation of the station for end-to-end tests: a directory set up by cardstation-setup,
// cardreader-sim on a new pseudo-terminal with its deck and control FIFO, and cardstation in an
// 80x25 tmux window on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/tmux_window.h"
#include "tests/harness/scratch_files.h"

namespace station::e2e {

std::string build_path(const std::string& program);

class StationE2E : public ::testing::Test {
  protected:
    static constexpr const char* access_code = "1234";

    StationE2E();
    ~StationE2E() override;

    // Prepares the directory with cardstation-setup.
    void set_up_home(const std::string& code = access_code, const std::string& options = "");
    // Starts cardreader-sim with `options` and waits for its pseudo-terminal.
    void start_reader(const std::string& options = "");
    // Sends one command line to the simulator's control FIFO.
    void tell_reader(const std::string& command);
    // Waits until the simulator's log holds `text`; false when `seconds` pass first.
    bool wait_for_reader_log(const std::string& text, double seconds = 15);
    // Sends `signal` to the simulator and waits until it has gone.
    void stop_reader(int signal);
    // Starts cardstation in the window, with `environment` ("NAME=value ...", quoted for the
    // shell) added to its environment.
    void start_station(const std::string& arguments = "", const std::string& environment = "");
    // Types the code and goes through the title box and the start-up notice to the main menu.
    void log_in();

    std::string reader_log() const;
    std::filesystem::path home() const { return home_dir.path(); }

    testing::ScratchDirectory home_dir;
    std::unique_ptr<TmuxWindow> window;
    int reader_pid = 0;
};

// Fails the test with the last screen when `condition` (a wait on the window) did not come true.
#define EXPECT_SCREEN(condition) \
    EXPECT_TRUE(condition) << "screen:\n" << window->last_screen() << "reader:\n" << reader_log()
#define ASSERT_SCREEN(condition) \
    ASSERT_TRUE(condition) << "screen:\n" << window->last_screen() << "reader:\n" << reader_log()

}  // namespace station::e2e
