// A station session for tests: the station runs on its own thread and takes turns with the test.
// The station runs until it waits for the operator or for time to pass; then the test looks at the
// screen, types, lets time pass or acts on the reader, and the station goes on. Only one side runs
// at a time, so every run is the same.
//
//     Session session(platform, [&] { run_station(platform, line); });
//     session.type("1234");
//     EXPECT_TRUE(row_is(platform.screen(), 23, "│ ▒▒ Logiciel: V1.21 ..."));
//     session.pass(10.5);  // a reader time-out goes by
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "console/keys.h"
#include "tests/harness/fake_platform.h"

namespace station::testing {

class Session {
  public:
    Session(FakePlatform& platform, std::function<void()> station);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The operator presses one key (a key text), and the station goes on until it waits again.
    void press(const std::string& key);
    // Each character of `text` pressed in turn (UTF-8, as typed; "é" arrives as its CP850 byte).
    void type(std::string_view text);
    // Several keys pressed at once, before the station looks at the keyboard again: one burst,
    // as a paste is.
    void press_together(const std::vector<std::string>& keys);
    // Lets `seconds` of virtual time pass, the station acting on every time-out on the way.
    void pass(double seconds);
    // Lets the station go on after the test changed something it watches (the reader, say).
    void settle();

    bool ended() const { return finished_; }
    // How the station's thread ended: "" for a normal end of the program, else what escaped.
    const std::string& escaped() const { return escaped_; }
    int exit_status() const { return exit_status_; }

  private:
    void station_thread(std::function<void()> station);
    void give_turn_to_station();  // test side: resume the station and wait for its next turn
    void give_turn_to_test();     // station side: called from the platform's wait

    FakePlatform& platform_;
    std::mutex mutex_;
    std::condition_variable turn_changed_;
    bool station_turn_ = true;
    bool finished_ = false;
    bool aborting_ = false;
    std::string escaped_;
    int exit_status_ = -1;
    std::thread thread_;
};

}  // namespace station::testing
