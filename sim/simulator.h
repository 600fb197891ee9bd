// cardreader-sim's loop: the reader of sim/card_reader.h on its line, driven by the operator's
// commands, until a command, an ending signal or the end of its input ends it. Everything it
// waits for goes through one ppoll.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "sim/card_reader.h"
#include "sim/command_input.h"
#include "sim/deck.h"
#include "sim/sim_line.h"
#include "sim/sim_options.h"

namespace station {

// Where the simulator takes its commands and its end from.
struct SimulatorInputs {
    // The operator's commands, read while the simulator is not in the background of that
    // terminal.
    int terminal = STDIN_FILENO;
    int control = -1;  // the control FIFO's, when there is one
    // Readable when the simulator is to end: watch_ending_signals().
    int ending = -1;
};

// Blocks SIGTERM, SIGINT and SIGHUP and gives a descriptor that becomes readable when one comes,
// so that the loop sees them whatever it is doing; ignores the signals that must not stop or
// end it (a closed pipe, a terminal read or written from the background). Throws LineError.
int watch_ending_signals();

// The deck of --deck, written with the default deck when the file does not exist; the default
// deck alone without --deck. Throws DeckError.
Deck load_or_create_deck(const SimOptions& options);

class Simulator {
  public:
    Simulator(const SimOptions& options, Deck deck, SimLine line, SimulatorInputs inputs);
    // Serves until the end; the exit status (0, or 1 when it could not wait).
    int run();

  private:
    void start(double now);
    // Waits for the next thing to do and does it; false when the wait itself failed.
    bool wait_and_take();
    std::optional<double> wait_limit(bool reading_terminal, double now) const;
    void step(double now);
    void send_what_the_line_takes();
    void take_line_input(double now);
    // A device that hung up, opened again now and then until it is back.
    void reopen_line(double now);
    bool line_gone() const { return line_.descriptor() < 0; }
    void take_commands(const pollfd& terminal, const pollfd& control, double now);
    void run_command(const std::string& line, double now);
    void save_deck_if_changed();

    const SimOptions& options_;
    CardReader reader_;
    SimLine line_;
    SimulatorInputs inputs_;
    CommandInput terminal_;
    std::optional<CommandInput> control_;
    bool terminal_open_ = true;
    std::string unsent_;
    double started_ = 0;
    double next_reopen_ = 0;
    bool powered_ = true;
    bool quit_ = false;
    bool line_lost_ = false;  // for good: the simulator ends with status 1
};

}  // namespace station
