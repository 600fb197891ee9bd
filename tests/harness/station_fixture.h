// A whole station on the fake platform: an installation directory of its own with a site file,
// the simulated reader on the line, and helpers that take the operator through the start-up.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/harness/fake_platform.h"
#include "tests/harness/scratch_files.h"
#include "tests/harness/screen_check.h"
#include "tests/harness/session.h"
#include "tests/harness/simulated_reader_line.h"

namespace station::testing {

// The bytes of a site file as the setup tool writes it.
std::string site_file_bytes(const std::string& number, const std::string& duration,
                            const std::string& access_code);

// The operator's hands on the simulated reader's slot, and the station going on from there.
void insert_card(SimulatedReaderLine& line, Session& session);
void remove_card(SimulatedReaderLine& line, Session& session);

class StationTest : public ::testing::Test {
  protected:
    static constexpr const char* access_code = "1234";
    // Every screen is drawn in full, the frame's white on blue the most of it.
    const Legend legend{ColourPair{colour::white, colour::blue}, station_colour_names};

    StationTest();
    ~StationTest() override;

    // Starts the whole station (access code prompt first) in a session.
    void start_station();
    // Types the access code and goes through the title box, the identification and the notice to
    // the main menu.
    void log_in();
    const Screen& screen() { return platform.screen(); }
    void insert_card() { testing::insert_card(line, *session); }
    void remove_card() { testing::remove_card(line, *session); }
    std::filesystem::path home() const { return home_dir.path(); }

    ScratchDirectory home_dir;
    FakePlatform platform;
    SimulatedReaderLine line;
    std::unique_ptr<Session> session;
};

}  // namespace station::testing
