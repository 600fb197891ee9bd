#include "tests/e2e/station_e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ui/layout.h"

namespace station::e2e {

std::string build_path(const std::string& program) {
    return std::string(CARDSTATION_BUILD_DIR) + "/" + program;
}

StationE2E::StationE2E() = default;

StationE2E::~StationE2E() {
    window.reset();
    for (const auto& [port, pid] : readers_) end_child(pid, SIGTERM);
}

void StationE2E::set_up_home(const std::string& code, const std::string& options) {
    run("printf '%s\\n' " + shell_quote(code) + " | " + build_path("cardstation-setup") +
        " --home " + shell_quote(home().string()) + " --info " +
        shell_quote(CARDSTATION_SOURCE_DIR "/data/INF_CART.ASC") + " " + options + " >/dev/null");
}

std::filesystem::path StationE2E::reader_file(const std::string& port,
                                              const std::string& name) const {
    return home() / (port == first_port ? name : port + "-" + name);
}

void StationE2E::start_reader(const std::string& options, const std::string& port) {
    const std::filesystem::path link = home() / port;
    const std::string command =
        "exec " + build_path("cardreader-sim") + " --link " + shell_quote(link.string()) +
        " --deck " + shell_quote(reader_file(port, "deck.txt").string()) + " --control " +
        shell_quote(reader_file(port, "control").string()) + " " + options + " </dev/null >" +
        shell_quote(reader_file(port, "reader.log").string()) + " 2>&1";
    readers_[port] = spawn_shell(command);
    // The control FIFO comes after the link: both are there once the FIFO is.
    const std::filesystem::path control = reader_file(port, "control");
    ASSERT_TRUE(poll_until(patience, [&] { return std::filesystem::exists(control); }))
        << reader_log(port);
}

void StationE2E::tell_reader(const std::string& command, const std::string& port) {
    const int fd = ::open(reader_file(port, "control").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string line = command + "\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
}

void StationE2E::stop_reader(int signal, const std::string& port) {
    const auto reader = readers_.find(port);
    ASSERT_NE(reader, readers_.end()) << "no reader on " << port;
    end_child(reader->second, signal);
    readers_.erase(reader);
    // What a killed simulator could not take away itself. A link left behind would name a
    // pseudo-terminal number that the next one made anywhere on the machine may take.
    std::filesystem::remove(home() / port);
    std::filesystem::remove(reader_file(port, "control"));
}

std::string StationE2E::station_command(const std::string& arguments, const std::string& port,
                                        const std::string& environment) const {
    return "env TERM=xterm-256color CARDSTATION_HOME=" + shell_quote(home().string()) +
           " CARDSTATION_COM2=" + shell_quote((home() / port).string()) + " " + environment + " " +
           build_path("cardstation") + " " + arguments;
}

void StationE2E::start_station(const std::string& arguments, const std::string& environment) {
    window = std::make_unique<TmuxWindow>(station_command(arguments, first_port, environment));
}

void StationE2E::pass_title_box(TmuxWindow& w) {
    ASSERT_ON(w, w.wait_for("CODE D'ACCES: ----"));
    w.type(access_code);
    ASSERT_ON(w, w.wait_for("APPUYER sur une TOUCHE"));
    w.press("Enter");
}

void StationE2E::log_in(TmuxWindow& w) {
    ASSERT_NO_FATAL_FAILURE(pass_title_box(w));
    ASSERT_ON(w, w.wait_for("LIRE IMPERATIVEMENT LES INFORMATIONS TECHNIQUES"));
    w.press("Enter");
    ASSERT_ON(w, w.wait_for_row(layout::help_row, " AIDE: Sélection rubriques."));
}

std::string StationE2E::reader_log(const std::string& port) const {
    return testing::read_file(reader_file(port, "reader.log"));
}

bool StationE2E::wait_for_reader_log(const std::string& text, double seconds,
                                     const std::string& port) const {
    return poll_until(seconds, [&] { return reader_log(port).find(text) != std::string::npos; });
}

}  // namespace station::e2e
