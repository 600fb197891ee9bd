// The platform the real station runs on: the terminal on standard input and output (as its
// terminfo description says), the keyboard read raw from standard input, poll() as the one wait, the system clocks,
// and the PC speaker of a Linux virtual console or else the terminal's bell.
//
// A signal that ends the program (console/terminal_signals.h) ends it cleanly: the next wait
// throws ProgramEnd with status 128 + the signal's number, so everything unwinds. The terminal's
// modes are restored on every way out, and its last screen stays visible. While the window is too
// small for the screen, keys are not taken.
//
// CARDSTATION_TRACE=<file> logs when keys come in and when the screen has been sent
// (console/trace.h).
#pragma once

#include <poll.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/journal.h"
#include "console/key_decoder.h"
#include "console/platform.h"
#include "console/speaker.h"
#include "console/terminal_display.h"
#include "console/terminal_signals.h"
#include "console/trace.h"

namespace station {

class TerminalPlatform : public Platform {
  public:
    // Takes over the terminal. Throws std::runtime_error when standard input or output is not a
    // terminal or the terminal type (TERM) is unknown.
    TerminalPlatform(std::string command_line, std::filesystem::path installation_directory);
    // Shows the screen as the program left it and restores the terminal.
    ~TerminalPlatform() override;

    Screen& screen() override { return screen_; }
    std::string read_key_now() override;
    bool key_came_in_burst() const override { return key_in_burst_; }
    void wait(std::optional<double> timeout, bool keys = true) override;
    void add_source(InputSource& source) override;
    void remove_source(InputSource& source) override;

    double monotonic_seconds() override;
    ClockReading wall_clock() override;
    std::string command_line() override { return command_line_; }
    const std::filesystem::path& current_directory() const override { return current_directory_; }
    const std::filesystem::path& installation_directory() const override {
        return installation_directory_;
    }
    // To the journal as "cardstation" (console/journal.h), never waiting for it.
    void send_to_journal(const JournalLine& line) override { journal_.send(line); }

    // Copies what changed on the screen to the terminal now. The wait does so by itself before
    // it sleeps; this is for measuring and for the rare long step that does not wait.
    void draw_now() { show_screen(); }

  protected:
    void sound_beep() override;
    void sound_tone(int frequency, double seconds) override;
    double tone_ends_at() const override { return tone_ends_at_; }
    int change_directory(const std::filesystem::path& directory) override;

  private:
    void show_screen();
    void act_on_signals();
    void stop_for_the_shell();
    [[noreturn]] void end(int signal_number);
    // Reads what the keyboard has sent, without waiting; false when the terminal has hung up.
    bool take_keyboard_input();
    bool keys_due();
    bool take_events(const std::vector<pollfd>& watched, const std::vector<InputSource*>& sources,
                     bool keys);

    std::string command_line_;
    std::filesystem::path installation_directory_;
    std::filesystem::path current_directory_ = std::filesystem::current_path();
    Trace trace_;
    JournalSender journal_{"cardstation"};
    // Before the display, so that no signal finds the terminal taken and no handler of its own.
    TerminalSignals signals_;
    TerminalDisplay display_;
    Screen screen_;
    KeyDecoder decoder_;
    std::vector<InputSource*> sources_;
    std::optional<int> ending_signal_;
    // Whether more keys were waiting when the last one was read, and when the one before it was.
    bool keys_behind_ = false;
    bool key_in_burst_ = false;
    double tone_ends_at_ = -1e300;
    Speaker speaker_;
};

}  // namespace station
