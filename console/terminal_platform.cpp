#include "console/terminal_platform.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "base/errors.h"
#include "console/typed_input.h"

namespace station {

namespace {

constexpr int keyboard = STDIN_FILENO;
constexpr int terminal = STDOUT_FILENO;

// Whole milliseconds from `now` to `until`, rounded up so that poll never wakes too early and a
// caller's deadline has passed when it returns.
int milliseconds_until(double until, double now) {
    const double ms = std::ceil((until - now) * 1000.0);
    return static_cast<int>(std::clamp(ms, 0.0, static_cast<double>(INT_MAX)));
}

}  // namespace

TerminalPlatform::TerminalPlatform(std::string command_line,
                                   std::filesystem::path installation_directory)
    : command_line_(std::move(command_line)),
      installation_directory_(std::move(installation_directory)),
      trace_(std::getenv("CARDSTATION_TRACE")),
      speaker_(Speaker::console_of(terminal), [this] { display_.bell(); }) {
    if (const std::optional<ConsoleFont>& font = display_.console_font())
        if (auto warning = font_colour_warning(*font, consoles_in_vga_text_mode()))
            log_error(*warning);
}

TerminalPlatform::~TerminalPlatform() {
    show_screen();
}

void TerminalPlatform::show_screen() {
    if (display_.draw(screen_)) trace_.note("drawn", display_.changed_cells());
}

std::string TerminalPlatform::read_key_now() {
    if (!take_keyboard_input()) end(SIGHUP);
    std::string key = decoder_.next_key(monotonic_seconds());
    // Behind the notice to enlarge the window the operator cannot see what a key would do: it is
    // not taken, and the terminal's bell says so.
    while (!key.empty() && display_.too_small()) {
        display_.bell();
        key = decoder_.next_key(monotonic_seconds());
    }
    if (key.empty()) {
        keys_behind_ = false;
        // A loop that looks for keys without waiting still shows what it writes.
        show_screen();
        return key;
    }
    key_in_burst_ = keys_behind_;
    keys_behind_ = decoder_.has_key();
    return key;
}

void TerminalPlatform::wait(std::optional<double> timeout, bool keys) {
    act_on_signals();
    show_screen();
    const double start = monotonic_seconds();
    const std::optional<double> until =
        timeout ? std::optional<double>(start + std::max(0.0, *timeout)) : std::nullopt;

    // Every wait looks at least once, so a wait of no time still takes in what has come.
    for (;;) {
        if (keys && keys_due()) return;
        const double now = monotonic_seconds();
        std::optional<double> wake = until;
        // A lone Esc is settled when its time is up, so the caller's next look finds it.
        if (keys && decoder_.pending_until())
            wake = std::min(wake.value_or(*decoder_.pending_until()), *decoder_.pending_until());

        // The keyboard is read even when keys are not wanted, so that every byte is taken in when
        // it comes and an Esc is told from a sequence by when its bytes really came.
        // With as many keys held as it takes, the station leaves the rest in the terminal, and
        // looks at the keyboard only for a hang-up.
        const short keyboard_events = decoder_.full() ? 0 : POLLIN;
        std::vector<pollfd> watched = {{signals_.descriptor(), POLLIN, 0},
                                       {keyboard, keyboard_events, 0}};
        const std::vector<InputSource*> sources = sources_;
        for (InputSource* source : sources) watched.push_back({source->descriptor(), POLLIN, 0});

        const int ready =
            poll(watched.data(), watched.size(), wake ? milliseconds_until(*wake, now) : -1);
        if (ready < 0 && errno != EINTR) return;
        act_on_signals();
        if (ready > 0 && take_events(watched, sources, keys)) return;
        if (until && monotonic_seconds() >= *until) return;
    }
}

// Takes in what poll found; true when the wait is over: keys came that the caller wants, or a
// source took something in.
bool TerminalPlatform::take_events(const std::vector<pollfd>& watched,
                                   const std::vector<InputSource*>& sources, bool keys) {
    bool over = false;
    if (watched[1].revents != 0) {
        if (!take_keyboard_input()) end(SIGHUP);
        over = keys;
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (watched[i + 2].revents == 0) continue;
        // A source that an earlier pump removed is not pumped.
        if (std::find(sources_.begin(), sources_.end(), sources[i]) == sources_.end()) continue;
        sources[i]->pump();
        over = true;
    }
    return over;
}

bool TerminalPlatform::keys_due() {
    if (decoder_.has_key()) return true;
    const std::optional<double> pending = decoder_.pending_until();
    return pending && monotonic_seconds() >= *pending;
}

bool TerminalPlatform::take_keyboard_input() {
    const TypedInput input = take_typed_input(keyboard, decoder_, monotonic_seconds());
    if (input == TypedInput::taken) trace_.note("key");
    return input != TypedInput::gone;
}

void TerminalPlatform::act_on_signals() {
    bool resized = false;
    for (int signal_number : signals_.take()) {
        if (signal_number == SIGWINCH)
            resized = true;
        else if (signal_number == SIGTSTP)
            stop_for_the_shell();
        else if (TerminalSignals::is_ending(signal_number) && !ending_signal_)
            ending_signal_ = signal_number;
    }
    if (resized) {
        display_.resize();
        show_screen();
    }
    // Once ending, every wait ends the program again, should a caller catch the first.
    if (ending_signal_) end(*ending_signal_);
}

// Ctrl+Z: the shell gets the terminal as it was while the program is stopped, and the program's
// screen comes back whole when it goes on.
void TerminalPlatform::stop_for_the_shell() {
    display_.suspend();
    TerminalSignals::stop_the_program();
    display_.resume();
    show_screen();
}

void TerminalPlatform::end(int signal_number) {
    ending_signal_ = signal_number;
    throw ProgramEnd{128 + signal_number};
}

void TerminalPlatform::add_source(InputSource& source) {
    if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end())
        sources_.push_back(&source);
}

void TerminalPlatform::remove_source(InputSource& source) {
    std::erase(sources_, &source);
}

double TerminalPlatform::monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

ClockReading TerminalPlatform::wall_clock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    ClockReading reading;
    reading.year = local.tm_year + 1900;
    reading.month = local.tm_mon + 1;
    reading.day = local.tm_mday;
    reading.hour = local.tm_hour;
    reading.minute = local.tm_min;
    reading.second = local.tm_sec + static_cast<double>(now.tv_nsec) * 1e-9;
    reading.utc_offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
    return reading;
}

void TerminalPlatform::sound_beep() {
    speaker_.beep();
}

void TerminalPlatform::sound_tone(int frequency, double seconds) {
    speaker_.play(frequency, seconds);
    tone_ends_at_ = monotonic_seconds() + seconds;
}

int TerminalPlatform::change_directory(const std::filesystem::path& directory) {
    if (chdir(directory.c_str()) != 0) return errno;
    std::error_code error;
    std::filesystem::path now_in = std::filesystem::current_path(error);
    current_directory_ = error ? directory : now_in;
    return 0;
}

}  // namespace station
