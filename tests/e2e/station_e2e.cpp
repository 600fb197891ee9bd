#include "tests/e2e/station_e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace station::e2e {

std::string build_path(const std::string& program) {
    return std::string(CARDSTATION_BUILD_DIR) + "/" + program;
}

StationE2E::StationE2E() = default;

StationE2E::~StationE2E() {
    window.reset();
    if (reader_pid > 0) stop_reader(SIGTERM);
}

void StationE2E::set_up_home(const std::string& code, const std::string& options) {
    run("printf '%s\\n' " + shell_quote(code) + " | " + build_path("cardstation-setup") +
        " --home " + shell_quote(home().string()) + " " + options + " >/dev/null");
}

void StationE2E::start_reader(const std::string& options) {
    const std::string h = home().string();
    const std::string pid =
        run(build_path("cardreader-sim") + " --link " + shell_quote(h + "/COM2") + " --deck " +
            shell_quote(h + "/deck.txt") + " --control " + shell_quote(h + "/control") + " " +
            options + " </dev/null >" + shell_quote(h + "/reader.log") + " 2>&1 & echo $!");
    reader_pid = std::stoi(pid);
    for (int i = 0; i < 250 && !std::filesystem::exists(home() / "COM2"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(home() / "COM2")) << reader_log();
}

void StationE2E::tell_reader(const std::string& command) {
    const int fd = ::open((home() / "control").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string line = command + "\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
}

bool StationE2E::wait_for_reader_log(const std::string& text, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (reader_log().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void StationE2E::stop_reader(int signal) {
    ::kill(reader_pid, signal);
    for (int i = 0; i < 100 && ::kill(reader_pid, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reader_pid = 0;  // its number may soon be another process's
}

void StationE2E::start_station(const std::string& arguments, const std::string& environment) {
    const std::string h = home().string();
    window = std::make_unique<TmuxWindow>(
        "env TERM=xterm-256color CARDSTATION_HOME=" + shell_quote(h) +
        " CARDSTATION_COM2=" + shell_quote(h + "/COM2") + " " + environment + " " +
        build_path("cardstation") + " " + arguments);
}

void StationE2E::log_in() {
    ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
    window->type(access_code);
    ASSERT_SCREEN(window->wait_for("APPUYER sur une TOUCHE"));
    window->press("Enter");
    ASSERT_SCREEN(window->wait_for("LIRE IMPERATIVEMENT LES INFORMATIONS TECHNIQUES"));
    window->press("Enter");
    ASSERT_SCREEN(window->wait_for_row(25, " AIDE: Sélection rubriques."));
}

std::string StationE2E::reader_log() const {
    return testing::read_file(home() / "reader.log");
}

}  // namespace station::e2e
