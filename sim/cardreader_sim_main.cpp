// cardreader-sim: the reader's side of the line, served on a new pseudo-terminal or a serial
// device, driven by line commands on standard input and on a control FIFO. See --help.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/cp850.h"
#include "console/files.h"
#include "console/usage.h"
#include "sim/card_reader.h"
#include "sim/deck.h"
#include "sim/reader_commands.h"
#include "sim/sim_line.h"
#include "sim/sim_options.h"

namespace station {
namespace {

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

// Lines of commands arriving in pieces on a descriptor.
class CommandInput {
  public:
    explicit CommandInput(int fd) : fd_(fd) {}
    int descriptor() const { return fd_; }
    // Reads what is there; false at the end of the input. A terminal read from the background
    // fails with EIO (SIGTTIN is ignored): that is no end, the input is just not ours for now.
    bool read_into(std::vector<std::string>& lines) {
        char buffer[1024];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0) return errno == EAGAIN || errno == EINTR || errno == EIO;
        if (n == 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            lines.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        return true;
    }

  private:
    int fd_;
    std::string pending_;
};

// The control FIFO: made when missing and removed again at the end; the simulator holds a
// writing descriptor of its own so that a script closing its end is no end of input.
class ControlFifo {
  public:
    explicit ControlFifo(const std::string& path) : made_(path) {
        read_.reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (read_.is_open()) write_.reset(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        if (!write_.is_open())
            throw LineError("cannot open the FIFO " + path + ": " + std::strerror(errno));
    }
    int descriptor() const { return read_.get(); }

  private:
    // The FIFO on disk; one that this simulator made goes with it, also when it could not be
    // opened.
    class MadeFifo {
      public:
        explicit MadeFifo(const std::string& path) {
            struct stat info {};
            if (lstat(path.c_str(), &info) == 0) {
                if (!S_ISFIFO(info.st_mode)) throw LineError(path + " exists and is not a FIFO");
            } else if (mkfifo(path.c_str(), 0600) == 0) {
                made_ = path;
            } else {
                throw LineError("cannot make the FIFO " + path + ": " + std::strerror(errno));
            }
        }
        ~MadeFifo() {
            if (!made_.empty()) unlink(made_.c_str());
        }
        MadeFifo(const MadeFifo&) = delete;
        MadeFifo& operator=(const MadeFifo&) = delete;

      private:
        std::string made_;
    };

    MadeFifo made_;
    FileDescriptor read_, write_;
};

// The symlink of --link: it replaces an older symlink, never anything else, and goes at the end
// if it still points to this simulator's pseudo-terminal.
class PtyLink {
  public:
    PtyLink(const std::string& link, const std::string& target) : link_(link), target_(target) {
        struct stat info {};
        if (lstat(link.c_str(), &info) == 0) {
            if (!S_ISLNK(info.st_mode))
                throw LineError(link + " exists and is not a symbolic link");
            unlink(link.c_str());
        }
        if (symlink(target.c_str(), link.c_str()) != 0)
            throw LineError("cannot make the link " + link + ": " + std::strerror(errno));
    }
    ~PtyLink() {
        std::error_code error;
        if (std::filesystem::read_symlink(link_, error) == target_) unlink(link_.c_str());
    }

  private:
    std::string link_, target_;
};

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

// Standard input is read only while it is not a terminal of which the simulator is in the
// background: a shell's "cardreader-sim &" keeps the terminal for the shell's own commands.
bool may_read_terminal() {
    return !isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) == getpgrp();
}

int signal_descriptor() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Its own terminal closing ends it, as it ends every program of that terminal; the lines it
    // serves are opened without becoming its terminal, so their hang-ups send no signal.
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Started in the background from a shell, it must neither stop on reading nor on writing its
    // terminal.
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    // With these signals blocked, only this descriptor can end the simulator.
    const int fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) throw LineError(std::string("cannot watch for signals: ") + std::strerror(errno));
    return fd;
}

class Simulator {
  public:
    Simulator(const SimOptions& options, Deck deck, SimLine line, const ControlFifo* fifo)
        : options_(options),
          reader_(std::move(deck), options.reader),
          line_(std::move(line)),
          fifo_(fifo) {}

    int run() {
        started_ = monotonic_now();
        const double now = monotonic_now();
        if (options_.card && !reader_.choose_card(*options_.card - 1))
            say("there is no card " + std::to_string(*options_.card) + " in the deck\n");
        for (ReaderFault fault : options_.faults) reader_.set_fault(fault, true, now);
        if (options_.start_off) reader_.switch_off(now);
        powered_ = reader_.is_on();
        line_.signal_ready(powered_);

        std::optional<CommandInput> control;
        if (fifo_) control.emplace(fifo_->descriptor());
        CommandInput terminal(STDIN_FILENO);
        bool terminal_open = true;
        const int signals = signal_descriptor();

        say(list_cards(reader_));
        while (!quit_) {
            step(monotonic_now());
            std::vector<pollfd> watched;
            watched.push_back({line_.descriptor(),
                               static_cast<short>(POLLIN | (unsent_.empty() ? 0 : POLLOUT)), 0});
            watched.push_back({signals, POLLIN, 0});
            const bool read_terminal = terminal_open && may_read_terminal();
            watched.push_back({read_terminal ? STDIN_FILENO : -1, POLLIN, 0});
            watched.push_back({control ? control->descriptor() : -1, POLLIN, 0});
            std::optional<double> wait = seconds_to_next_output();
            // In the background, look again now and then whether the terminal has come back.
            if (terminal_open && !read_terminal) wait = std::min(wait.value_or(0.5), 0.5);
            const std::optional<timespec> limit =
                wait ? std::optional<timespec>(wait_of(*wait)) : std::nullopt;
            if (ppoll(watched.data(), watched.size(), limit ? &*limit : nullptr, nullptr) < 0 &&
                errno != EINTR) {
                say(std::string("poll failed: ") + std::strerror(errno) + "\n");
                return 1;
            }
            const double now_after = monotonic_now();
            if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) take_line_input(now_after);
            if (watched[1].revents & POLLIN) {
                say("ending on a signal\n");
                quit_ = true;
            }
            std::vector<std::string> lines;
            if (watched[2].revents & (POLLIN | POLLHUP) && !terminal.read_into(lines)) {
                terminal_open = false;
                if (options_.until_eof) quit_ = true;
            }
            if (watched[3].revents & POLLIN) control->read_into(lines);
            for (const std::string& line : lines) run_command(line, now_after);
        }
        step(monotonic_now());
        save_deck_if_changed();
        return 0;
    }

  private:
    void step(double now) {
        unsent_ += reader_.take_output(now);
        send_what_the_line_takes();
        if (reader_.is_on() != powered_) {
            powered_ = reader_.is_on();
            line_.signal_ready(powered_);
        }
        show_log(reader_, started_);
        save_deck_if_changed();
    }

    // Exactly, not in whole milliseconds: every echo rounded up to the next millisecond would
    // come late by up to one, and the line would run slower than its wire rate.
    std::optional<double> seconds_to_next_output() const {
        const auto next = reader_.next_output_at();
        if (!next) return std::nullopt;
        return std::max(0.0, *next - monotonic_now());
    }

    void send_what_the_line_takes() {
        while (!unsent_.empty()) {
            const ssize_t n = write(line_.descriptor(), unsent_.data(), unsent_.size());
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR)
                    say(std::string("cannot write to the line: ") + std::strerror(errno) + "\n");
                return;
            }
            unsent_.erase(0, static_cast<std::size_t>(n));
        }
    }

    void take_line_input(double now) {
        char buffer[4096];
        const ssize_t n = read(line_.descriptor(), buffer, sizeof buffer);
        if (n > 0) {
            reader_.receive(std::string_view(buffer, static_cast<std::size_t>(n)), now);
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // Only a device hangs up: the simulator holds the pseudo-terminal's other side itself.
        say("the line hung up; opening " + line_.path() + " again\n");
        while (!quit_ && !line_.reopen_device()) {
            if (!line_.is_device()) {
                say("the pseudo-terminal is gone\n");
                quit_ = true;
                return;
            }
            sleep(1);
        }
        line_.signal_ready(powered_);
    }

    void run_command(const std::string& line, double now) {
        const CommandResult result = run_reader_command(reader_, line, now);
        say(result.reply);
        if (result.quit) quit_ = true;
        step(now);
    }

    void save_deck_if_changed() {
        if (!reader_.take_deck_changed() || !options_.deck) return;
        try {
            save_deck(reader_.deck(), *options_.deck);
        } catch (const DeckError& e) {
            say(std::string("cannot save the deck: ") + e.what() + "\n");
        }
    }

    const SimOptions& options_;
    CardReader reader_;
    SimLine line_;
    const ControlFifo* fifo_;
    std::string unsent_;
    double started_ = 0;
    bool powered_ = true;
    bool quit_ = false;
};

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
        return Simulator(options, std::move(deck), std::move(line), fifo ? &*fifo : nullptr).run();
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
