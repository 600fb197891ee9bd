// The station's platform for tests: a screen model with no terminal, a keyboard the test types on,
// a virtual clock that moves only when the station waits, and a log of every sound. Waiting costs
// no real time: a 10-second time-out passes as soon as the test lets it.
//
// The station runs in a session (session.h) on a thread of its own, taking turns with the test:
// whenever it would wait for the operator or for time to pass, the test gets its turn.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/journal.h"
#include "console/platform.h"

namespace station::testing {

// A sound the station made: a beep, or a tone of `frequency` Hz for `ticks` clock ticks.
struct Sound {
    double at;
    int frequency;  // 0 for the console beep
    int ticks;
    bool operator==(const Sound& other) const {
        return frequency == other.frequency && ticks == other.ticks;
    }
};
Sound beep_sound();
Sound tone(int frequency, int ticks);

// Thrown inside the station's thread when the test ends before the station does.
struct SessionAborted {};

class FakePlatform : public Platform {
  public:
    explicit FakePlatform(std::filesystem::path installation_directory,
                          ClockReading start = {2026, 12, 22, 10, 30, 0});

    Screen& screen() override { return screen_; }
    std::string read_key_now() override;
    bool key_came_in_burst() const override { return key_in_burst_; }
    void wait(std::optional<double> timeout, bool keys = true) override;
    void add_source(InputSource& source) override;
    void remove_source(InputSource& source) override;
    double monotonic_seconds() override { return now_; }
    ClockReading wall_clock() override;
    std::string command_line() override { return command_line_; }
    void send_to_journal(const JournalLine& line) override;
    StationIdentity station_identity() override;
    const std::filesystem::path& current_directory() const override { return current_directory_; }
    const std::filesystem::path& installation_directory() const override {
        return installation_directory_;
    }

    // Test side.
    // The messages of the error lines sent to the system log, and every line sent.
    const std::vector<std::string>& logged_errors() const { return logged_errors_; }
    const std::vector<JournalLine>& journal() const { return journal_; }
    void set_command_line(std::string text) { command_line_ = std::move(text); }
    // Keys typed one after the other, each coming after the station has read the one before.
    void queue_keys(std::vector<std::string> keys);
    // Keys that come in one burst, as a paste does: all there before the station reads the first.
    void queue_burst(std::vector<std::string> keys);
    bool keys_waiting() const { return !keys_.empty(); }
    const std::vector<Sound>& sounds() const { return sounds_; }
    void clear_sounds() { sounds_.clear(); }
    // Monotonic time at which the idle station's wait runs out, if it has a limit.
    std::optional<double> idle_deadline() const { return idle_deadline_; }
    void set_now(double t) { now_ = t; }
    // The directory the station finds itself in when it starts ("/" unless told).
    void start_in(std::filesystem::path directory) { current_directory_ = std::move(directory); }
    // The wall clock goes with the virtual clock unless a test steps it, as time synchronisation
    // or summer time does, or stops it; the monotonic clock never notices either.
    void step_wall_clock(double seconds) { wall_offset_ += seconds; }
    void freeze_wall_clock() { frozen_wall_at_ = now_ + wall_offset_; }
    // What a wait that had to stop does: outside a session there is nobody to take a turn, so a
    // wait with a limit lets the time pass and one without a limit fails the test.
    std::function<void()> yield_to_test;

  protected:
    void sound_beep() override;
    void sound_tone(int frequency, double seconds) override;
    double tone_ends_at() const override { return tone_ends_at_; }
    int change_directory(const std::filesystem::path& directory) override;

  private:
    bool pump_due_sources();
    std::optional<double> next_source_event() const;

    Screen screen_;
    std::filesystem::path installation_directory_;
    std::filesystem::path current_directory_ = "/";
    struct QueuedKey {
        std::string text;
        bool with_the_one_before;  // came in one burst with it
    };
    std::deque<QueuedKey> keys_;
    bool key_in_burst_ = false;
    double tone_ends_at_ = -1e300;
    std::vector<InputSource*> sources_;
    std::vector<Sound> sounds_;
    std::vector<std::string> logged_errors_;
    std::vector<JournalLine> journal_;
    std::string command_line_;
    ClockReading start_;
    double now_ = 0;
    double wall_offset_ = 0;
    std::optional<double> frozen_wall_at_;
    // The station runs on by itself, taking the reader's bytes as they come, for at most this
    // much virtual time before the test gets its turn.
    static constexpr double unattended_seconds = 120;
    double turn_began_at_ = 0;
    std::optional<double> idle_deadline_;
};

}  // namespace station::testing
