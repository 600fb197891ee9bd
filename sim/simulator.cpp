#include "sim/simulator.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "base/cp850.h"
#include "console/ending_signals.h"
#include "console/terminal_signals.h"
#include "sim/reader_commands.h"

namespace station {

namespace {

// How often a device that hung up is looked for again.
constexpr double reopen_interval = 1.0;
// How often, in the background, the simulator looks whether its terminal has come back.
constexpr double background_interval = 0.5;

double monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A wait of `seconds` as ppoll takes it, rounded up to the nanosecond so that it never ends before
// the byte it waits for is due.
timespec wait_of(double seconds) {
    timespec wait{};
    wait.tv_sec = static_cast<time_t>(seconds);
    wait.tv_nsec = static_cast<long>(std::ceil((seconds - static_cast<double>(wait.tv_sec)) * 1e9));
    if (wait.tv_nsec >= 1000000000L) {
        ++wait.tv_sec;
        wait.tv_nsec -= 1000000000L;
    }
    return wait;
}

void say(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void show_log(CardReader& reader, double started) {
    for (const ReaderLogEntry& entry : reader.take_log()) {
        char time[32];
        std::snprintf(time, sizeof time, "%9.3f  ", entry.time - started);
        say(time + cp850::to_utf8(entry.text) + "\n");
    }
}

// Standard input is read only while it is not a terminal of which the simulator is in the
// background: a shell's "cardreader-sim &" keeps the terminal for the shell's own commands.
bool may_read_terminal(int fd) {
    return !isatty(fd) || tcgetpgrp(fd) == getpgrp();
}

}  // namespace

int watch_ending_signals() {
    // Every signal that would end it ends the loop instead, which gives the device its settings
    // back and removes its lock file, the link and the FIFO. Its own terminal closing (SIGHUP)
    // ends it, as it ends every program of that terminal; the lines it serves are opened without
    // becoming its terminal, so their hang-ups send no signal.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : ending_signals)
        if (s != SIGPIPE) sigaddset(&signals, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A crash cannot wait for the loop: its handler puts the device's settings back and removes
    // the lock file before the signal ends the simulator.
    restore_terminals_on_crash();
    // Started in the background from a shell, it must neither stop on reading nor on writing its
    // terminal.
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    // With these signals blocked, only this descriptor can end the simulator.
    const int fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) throw LineError(std::string("cannot watch for signals: ") + std::strerror(errno));
    return fd;
}

Deck load_or_create_deck(const SimOptions& options) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const Deck fresh =
        default_deck(options.reader.card_code, local.tm_mon + 1, local.tm_year + 1900);
    if (!options.deck) return fresh;
    if (!std::filesystem::exists(*options.deck)) {
        save_deck(fresh, *options.deck);
        say("created the deck " + *options.deck + " with " + std::to_string(fresh.cards.size()) +
            " cards\n");
        return fresh;
    }
    return load_deck(*options.deck);
}

Simulator::Simulator(const SimOptions& options, Deck deck, SimLine line, SimulatorInputs inputs)
    : options_(options),
      reader_(std::move(deck), options.reader),
      line_(std::move(line)),
      inputs_(inputs),
      terminal_(inputs.terminal) {
    if (inputs.control >= 0) control_.emplace(inputs.control);
}

int Simulator::run() {
    start(monotonic_now());
    while (!quit_) {
        step(monotonic_now());
        if (!wait_and_take()) return 1;
    }
    step(monotonic_now());
    save_deck_if_changed();
    return line_lost_ ? 1 : 0;
}

void Simulator::start(double now) {
    started_ = now;
    if (options_.card && !reader_.choose_card(*options_.card - 1))
        say("there is no card " + std::to_string(*options_.card) + " in the deck\n");
    for (ReaderFault fault : options_.faults) reader_.set_fault(fault, true, now);
    if (options_.start_off) reader_.switch_off(now);
    powered_ = reader_.is_on();
    line_.signal_ready(powered_);
    say(list_cards(reader_));
}

bool Simulator::wait_and_take() {
    const bool reading_terminal = terminal_open_ && may_read_terminal(inputs_.terminal);
    const short line_events = static_cast<short>(POLLIN | (unsent_.empty() ? 0 : POLLOUT));
    std::array<pollfd, 4> watched = {{
        {line_.descriptor(), line_events, 0},
        {inputs_.ending, POLLIN, 0},
        {reading_terminal ? inputs_.terminal : -1, POLLIN, 0},
        {control_ ? control_->descriptor() : -1, POLLIN, 0},
    }};
    const std::optional<double> wait = wait_limit(reading_terminal, monotonic_now());
    const std::optional<timespec> limit =
        wait ? std::optional<timespec>(wait_of(*wait)) : std::nullopt;
    if (ppoll(watched.data(), watched.size(), limit ? &*limit : nullptr, nullptr) < 0 &&
        errno != EINTR) {
        say(std::string("poll failed: ") + std::strerror(errno) + "\n");
        return false;
    }
    const double now = monotonic_now();
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) take_line_input(now);
    if (watched[1].revents & POLLIN) {
        say("ending on a signal\n");
        quit_ = true;
    }
    take_commands(watched[2], watched[3], now);
    if (line_gone() && !quit_ && now >= next_reopen_) reopen_line(now);
    return true;
}

// Exactly, not in whole milliseconds: every echo rounded up to the next millisecond would come
// late by up to one, and the line would run slower than its wire rate.
std::optional<double> Simulator::wait_limit(bool reading_terminal, double now) const {
    std::optional<double> wait;
    if (const auto next = reader_.next_output_at()) wait = std::max(0.0, *next - now);
    const auto at_most = [&wait](double seconds) {
        wait = std::min(wait.value_or(seconds), std::max(0.0, seconds));
    };
    if (terminal_open_ && !reading_terminal) at_most(background_interval);
    if (line_gone()) at_most(next_reopen_ - now);
    return wait;
}

void Simulator::step(double now) {
    unsent_ += reader_.take_output(now);
    send_what_the_line_takes();
    if (reader_.is_on() != powered_) {
        powered_ = reader_.is_on();
        line_.signal_ready(powered_);
    }
    show_log(reader_, started_);
    save_deck_if_changed();
}

void Simulator::send_what_the_line_takes() {
    while (!unsent_.empty() && !line_gone()) {
        const ssize_t n = write(line_.descriptor(), unsent_.data(), unsent_.size());
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                say(std::string("cannot write to the line: ") + std::strerror(errno) + "\n");
            return;
        }
        unsent_.erase(0, static_cast<std::size_t>(n));
    }
}

void Simulator::take_line_input(double now) {
    char buffer[4096];
    const ssize_t n = read(line_.descriptor(), buffer, sizeof buffer);
    if (n > 0) {
        reader_.receive(std::string_view(buffer, static_cast<std::size_t>(n)), now);
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // A device that hangs up may come back under its path (an adapter plugged in again). A
    // pseudo-terminal does not: its number goes to whichever terminal is made next, another
    // program's, which the simulator must never set raw. Its own pseudo-terminal never hangs
    // up, since it holds the other side itself.
    if (!line_.is_device() || line_.is_pseudo_terminal()) {
        say("the line hung up: the pseudo-terminal " + line_.path() +
            " is gone, and so is the "
            "reader\n");
        line_lost_ = true;
        quit_ = true;
        return;
    }
    say("the line hung up; opening " + line_.path() + " again\n");
    reopen_line(now);
}

// Between the tries the loop goes on as ever: commands and ending signals are taken at once.
void Simulator::reopen_line(double now) {
    if (!line_.reopen_device(say)) {
        next_reopen_ = now + reopen_interval;
        return;
    }
    line_.signal_ready(powered_);
}

void Simulator::take_commands(const pollfd& terminal, const pollfd& control, double now) {
    std::vector<std::string> lines;
    if (terminal.revents & (POLLIN | POLLHUP) && !terminal_.read_into(lines)) {
        terminal_open_ = false;
        if (options_.until_eof) quit_ = true;
    }
    if (control.revents & POLLIN) control_->read_into(lines);
    for (const std::string& line : lines) run_command(line, now);
}

void Simulator::run_command(const std::string& line, double now) {
    const CommandResult result = run_reader_command(reader_, line, now);
    say(result.reply);
    if (result.quit) quit_ = true;
    step(now);
}

void Simulator::save_deck_if_changed() {
    if (!reader_.take_deck_changed() || !options_.deck) return;
    try {
        save_deck(reader_.deck(), *options_.deck);
    } catch (const DeckError& e) {
        say(std::string("cannot save the deck: ") + e.what() + "\n");
    }
}

}  // namespace station
