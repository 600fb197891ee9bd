// An installation of the station for end-to-end tests: a directory set up by cardstation-setup,
// cardreader-sim on a new pseudo-terminal with its deck and control FIFO, and cardstation in an
// 80x25 tmux window on it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tests/e2e/tmux_window.h"
#include "tests/harness/scratch_files.h"

namespace station::e2e {

std::string build_path(const std::string& program);

class StationE2E : public ::testing::Test {
  protected:
    static constexpr const char* access_code = "1234";
    static constexpr const char* first_port = "COM2";

    StationE2E();
    ~StationE2E() override;

    // Prepares the directory with cardstation-setup.
    void set_up_home(const std::string& code = access_code, const std::string& options = "");
    // Starts cardreader-sim with `options` on a new pseudo-terminal linked at HOME/<port> and
    // waits for it. The first reader keeps its deck in HOME/deck.txt, its control FIFO at
    // HOME/control and its log in HOME/reader.log; a reader on another port has the same files
    // with "<port>-" in front.
    void start_reader(const std::string& options = "", const std::string& port = first_port);
    // Sends one command line to the simulator's control FIFO.
    void tell_reader(const std::string& command, const std::string& port = first_port);
    // Ends the simulator with `signal` (SIGKILL: its device vanishes at once; SIGTERM: it closes
    // the device and takes its link away) and waits until it has gone; its link and FIFO go too.
    void stop_reader(int signal, const std::string& port = first_port);
    // The command line of cardstation with its COM2 on HOME/<port>, with `environment`
    // ("NAME=value ...", quoted for the shell) added to its environment.
    std::string station_command(const std::string& arguments = "",
                                const std::string& port = first_port,
                                const std::string& environment = "") const;
    // Starts cardstation in the window.
    void start_station(const std::string& arguments = "", const std::string& environment = "");
    // Types the code at the access prompt and passes the title box; the identification comes next.
    void pass_title_box(TmuxWindow& w);
    // Types the code and goes through the title box and the start-up notice to the main menu.
    void log_in() { log_in(*window); }
    void log_in(TmuxWindow& w);

    std::string reader_log(const std::string& port = first_port) const;
    // Waits until the simulator's log holds `text`; false when `seconds` pass first.
    bool wait_for_reader_log(const std::string& text, double seconds = patience,
                             const std::string& port = first_port) const;
    std::filesystem::path home() const { return home_dir.path(); }

    testing::ScratchDirectory home_dir;
    std::unique_ptr<TmuxWindow> window;

  private:
    std::filesystem::path reader_file(const std::string& port, const std::string& name) const;

    std::map<std::string, pid_t> readers_;  // by port, each a child of this process
};

// Fails the test with the last screen of `w` when `condition` (a wait on it) did not come true.
#define EXPECT_ON(w, condition) \
    EXPECT_TRUE(condition) << "screen:\n" << (w).last_screen() << "reader:\n" << reader_log()
#define ASSERT_ON(w, condition) \
    ASSERT_TRUE(condition) << "screen:\n" << (w).last_screen() << "reader:\n" << reader_log()
// The same for the fixture's window.
#define EXPECT_SCREEN(condition) EXPECT_ON(*window, condition)
#define ASSERT_SCREEN(condition) ASSERT_ON(*window, condition)

}  // namespace station::e2e
