// A program in an 80x25 tmux window, driven as an operator would: keys typed, the screen read back.
// Every wait polls the window until the expected screen appears or a deadline passes; the last
// capture is kept for the failure message.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/harness/real_time.h"

namespace station::e2e {

// Every wait below waits for a state, until the deadline of `patience` unless told otherwise.
using testing::patience;
using testing::poll_until;

// Runs `command` through /bin/sh -c and returns its standard output; throws when it fails.
std::string run(const std::string& command);
// `text` quoted for /bin/sh.
std::string shell_quote(const std::string& text);
// Starts `command` through /bin/sh -c as a child of this process, so that it is reaped and its pid
// never reused as it ends; its standard output goes to `standard_output` when one is given.
pid_t spawn_shell(const std::string& command, int standard_output = -1);
// Ends the child `pid` with `signal` and reaps it; SIGKILL when it has not ended within 10 s.
void end_child(pid_t pid, int signal);

class TmuxWindow {
  public:
    // Starts `command` (a shell command line) in a new window of its own private tmux server.
    explicit TmuxWindow(const std::string& command, int columns = 80, int rows = 25);
    ~TmuxWindow();
    TmuxWindow(const TmuxWindow&) = delete;
    TmuxWindow& operator=(const TmuxWindow&) = delete;

    // Types `text` literally (UTF-8).
    void type(const std::string& text);
    // Presses a named key: Enter, Escape, Up, Down, Left, Right, Tab, BSpace, F1...
    void press(const std::string& key_name);
    void resize(int columns, int rows);

    // The screen now, one UTF-8 string a row; with `colours`, each row with the SGR sequences
    // that set its colours, as tmux writes them.
    std::vector<std::string> capture(bool colours = false);
    // Waits until some row contains `text`; false when `seconds` pass first.
    bool wait_for(const std::string& text, double seconds = patience);
    // Waits until row `row` (from 1) starts with `text` at `column`.
    bool wait_for_row(int row, const std::string& text, int column = 1, double seconds = patience);
    // Waits until rows `first_row`, `first_row` + 1, ... start with `texts` at `column`, all on
    // the same screen.
    bool wait_for_rows(int first_row, const std::vector<std::string>& texts, int column = 1,
                       double seconds = patience);
    // Waits until the program in the window has ended; its exit status, or -1 on time-out.
    int wait_for_exit(double seconds = patience);
    // Waits until the program in the window has ended however it ended (tmux keeps no status for
    // a program killed by a signal); false on time-out. Once it has, the program's files are
    // closed: the window dies as the last descriptor on its terminal goes.
    bool wait_for_end(double seconds = patience);
    // The process the window runs (the program itself: the command is exec'd).
    int pid();
    // The last screen captured, rows numbered, for failure messages.
    std::string last_screen() const;
    const std::string& socket() const { return socket_; }

  private:
    std::string tmux(const std::string& arguments);
    int number(const std::string& format);
    int server_pid();

    std::string socket_;
    std::vector<std::string> last_;
};

}  // namespace station::e2e
