// cardreader-sim: the reader's side of the line, served on a new pseudo-terminal or a serial
// device, driven by line commands on standard input and on a control FIFO. See --help.
#include <signal.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/usage.h"
#include "sim/command_input.h"
#include "sim/pty_link.h"
#include "sim/sim_line.h"
#include "sim/sim_options.h"
#include "sim/simulator.h"

namespace station {
namespace {

int run(int argc, char** argv) {
    // A file-size limit reached while the deck is written is a failed write, reported and cleaned
    // up, not a kill that leaves the new deck's temporary copy behind.
    signal(SIGXFSZ, SIG_IGN);
    SimOptions options;
    try {
        options = parse_sim_options(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fputs(bad_usage_text("cardreader-sim", e.what(), sim_usage).c_str(), stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(sim_usage, stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(version_text("cardreader-sim").c_str(), stdout);
        return 0;
    }
    try {
        // From here on an ending signal waits for the loop, which ends cleanly on it: a device
        // already set up gets its settings back, the link and the FIFO go.
        const int ending = watch_ending_signals();
        Deck deck = load_or_create_deck(options);
        SimLine line = options.device ? SimLine::open_device(*options.device)
                                      : SimLine::open_pseudo_terminal();
        std::optional<PtyLink> link;
        if (options.link) link.emplace(*options.link, line.path());
        std::optional<ControlFifo> fifo;
        if (options.control) fifo.emplace(*options.control);
        // Scripts wait for this line: everything is in place once it is out.
        const std::string where =
            options.link ? line.path() + " (" + *options.link + ")" : line.path();
        std::printf("cardreader-sim: reader on %s\n", where.c_str());
        std::fflush(stdout);
        const SimulatorInputs inputs{.control = fifo ? fifo->descriptor() : -1, .ending = ending};
        return Simulator(options, std::move(deck), std::move(line), inputs).run();
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "cardreader-sim: %s\n", e.what());
        return 1;
    }
}

}  // namespace
}  // namespace station

int main(int argc, char** argv) {
    return station::run(argc, argv);
}
