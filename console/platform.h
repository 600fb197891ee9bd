// Everything the station needs from the machine it runs on: the screen, the keyboard, the one wait,
// the clock, the speaker, the working directory and the process. The terminal platform runs the
// real station; the test harness has a fake one on a virtual clock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/station_identity.h"
#include "console/screen.h"

namespace station {

struct JournalLine;

// Something besides the keyboard that the platform's wait watches, such as the reader line. A
// platform on real time polls its descriptor; one on a virtual clock asks when it next has
// something. Either way pump() is called to take in what has arrived.
class InputSource {
  public:
    virtual ~InputSource() = default;
    virtual int descriptor() const { return -1; }
    // Virtual-clock platforms only: the monotonic time at which pump() will next find something.
    virtual std::optional<double> next_event_at() const { return std::nullopt; }
    virtual void pump() = 0;
};

// The installation directory of the station and its setup tool: CARDSTATION_HOME, else
// /var/lib/cardstation. A relative one is taken from the directory the program started in, once:
// entering it again after a restart, from inside it, would find another.
std::filesystem::path installation_directory_from_environment();

// An interface: each platform keeps its own state, and the few routines below that are not
// virtual are built on the virtual ones alone, the same on every platform
// (tests/platform_contract_test.cpp holds both platforms to them).
class Platform {
  public:
    Platform() = default;
    virtual ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    virtual Screen& screen() = 0;

    // The next key text, or "" when no key is waiting. Never waits, never echoes.
    virtual std::string read_key_now() = 0;
    // Whether the last key read came in one burst with the key before it (it had come before
    // that one was read), as the keys of a paste or of a storm of keys do.
    virtual bool key_came_in_burst() const = 0;

    // The one wait of the whole program: returns when a key may be waiting (if `keys`), when a
    // watched source has taken something in, or when `timeout` seconds have passed (no timeout:
    // no limit). It may return early; callers look again and wait again.
    virtual void wait(std::optional<double> timeout, bool keys = true) = 0;
    // A pure delay; watched sources still take in what arrives meanwhile.
    void sleep(double seconds);

    virtual void add_source(InputSource& source) = 0;
    virtual void remove_source(InputSource& source) = 0;

    // Two clocks. Every wait is timed on the monotonic one, which only goes forward; the wall
    // clock is what the screens show and the log writes, and it may be stepped at any moment
    // (time synchronisation at boot, summer time) or stand still.
    virtual double monotonic_seconds() = 0;
    virtual ClockReading wall_clock() = 0;
    std::string current_date() { return date_text(wall_clock()); }

    // Speaker. A tone first waits for the one still playing to end, then starts and returns.
    void beep() { sound_beep(); }
    void play_tone(int frequency, int ticks);
    bool tone_playing() { return monotonic_seconds() < tone_ends_at(); }
    static constexpr double seconds_per_tick = 1.0 / 18.2;

    // The system log, for whoever looks after the installation: one line, never shown to the
    // operator, and never waited for.
    virtual void send_to_journal(const JournalLine& line) = 0;
    void log_error(std::string_view line);

    // Gathered once for each start of the station.
    virtual StationIdentity station_identity();

    // Process.
    virtual std::string command_line() = 0;
    // Makes the installation directory current. One that cannot be made current raises the file
    // error of its cause (53 missing, 75 refused, 76 not a directory), so that the station never
    // goes on with the files of another directory.
    void enter_installation_directory();
    // Makes "/" current: part of every way out, and never fails.
    void leave_installation_directory();
    [[noreturn]] void end_program();
    // Where a data file of the station's current directory is.
    std::filesystem::path file_path(std::string_view name) const {
        return current_directory() / name;
    }
    virtual const std::filesystem::path& current_directory() const = 0;
    virtual const std::filesystem::path& installation_directory() const = 0;

  protected:
    virtual void sound_beep() = 0;
    // Starts a tone that stops by itself; a frequency above hearing is a silent tick.
    virtual void sound_tone(int frequency, double seconds) = 0;
    // The monotonic time at which the last tone started ends (a time gone by when none plays).
    virtual double tone_ends_at() const = 0;
    // Makes `directory` the current one: 0, or the errno of the failure, the current directory
    // then left as it was.
    virtual int change_directory(const std::filesystem::path& directory) = 0;
};

}  // namespace station
