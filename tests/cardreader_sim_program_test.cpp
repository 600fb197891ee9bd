// The built cardreader-sim on a real pseudo-terminal: what a demonstration script and the
// end-to-end tests rely on. Every wait has a deadline; nothing here measures how long things take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "card/card_image.h"
#include "tests/harness/real_time.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const auto deadline = std::chrono::duration<double>(testing::patience);

// Built beside the test program's folder: build/cardreader-sim and build/tests/station_tests.
fs::path simulator_path() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return self.parent_path().parent_path() / "cardreader-sim";
}

bool eventually(const std::function<bool()>& condition) {
    return testing::poll_until(testing::patience, condition);
}

std::string file_text(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

pid_t start(const std::vector<std::string>& arguments, const fs::path& output) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        std::vector<char*> argv;
        const std::string program = simulator_path().string();
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

std::optional<int> exit_status_within_deadline(pid_t pid) {
    int status = 0;
    if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

// The station's end of the pseudo-terminal.
class StationEnd {
  public:
    explicit StationEnd(const fs::path& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios raw{};
        tcgetattr(fd_, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd_, TCSANOW, &raw);
    }
    ~StationEnd() {
        if (fd_ >= 0) close(fd_);
    }
    bool is_open() const { return fd_ >= 0; }
    void write_bytes(std::string_view bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until `count` bytes came or the deadline passed.
    std::string read_bytes(std::size_t count) {
        std::string bytes;
        for (const auto end = Clock::now() + deadline;
             bytes.size() < count && Clock::now() < end;) {
            pollfd watched{fd_, POLLIN, 0};
            if (poll(&watched, 1, 50) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

  private:
    int fd_;
};

// A pseudo-terminal of the test's own: its other side stands for a serial device.
void open_pseudo_terminal(int& master, std::string& device) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    device = ptsname(master);
}

class SimulatorProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(simulator_path())) GTEST_SKIP() << "cardreader-sim not built";
        directory_ = fs::temp_directory_path() / ("sim_program_test_" + std::to_string(getpid()));
        fs::remove_all(directory_);
        fs::create_directories(directory_);
    }
    void TearDown() override {
        if (lock_directory_before_)
            setenv("CARDSTATION_LOCK_DIR", lock_directory_before_->c_str(), 1);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (HasFailure()) std::cerr << "simulator output:\n" << file_text(output()) << "\n";
        fs::remove_all(directory_);
    }
    fs::path output() const { return directory_ / "output.txt"; }
    // The simulators started from now on make their lock files there.
    fs::path lock_directory() {
        const fs::path locks = directory_ / "locks";
        fs::create_directories(locks);
        if (const char* before = getenv("CARDSTATION_LOCK_DIR")) lock_directory_before_ = before;
        setenv("CARDSTATION_LOCK_DIR", locks.c_str(), 1);
        return locks;
    }
    fs::path link() const { return directory_ / "reader"; }

    void start_simulator(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"--no-pacing",
                                              "--link",
                                              link().string(),
                                              "--deck",
                                              (directory_ / "deck.txt").string(),
                                              "--control",
                                              (directory_ / "control").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        pid_ = start(arguments, output());
        ASSERT_TRUE(eventually([&] {
            return file_text(output()).find("reader on") != std::string::npos;
        })) << "no pseudo-terminal appeared";
        EXPECT_TRUE(fs::is_symlink(link()));
        EXPECT_TRUE(fs::is_fifo(directory_ / "control"));
    }
    void control(const std::string& command) {
        const int fd = open((directory_ / "control").c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << "no control FIFO";
        const std::string line = command + "\n";
        EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        close(fd);
    }

    fs::path directory_;
    pid_t pid_ = -1;
    std::optional<std::string> lock_directory_before_;
};

TEST_F(SimulatorProgramTest, ServesTheStationAcrossReopeningsAndEndsOnSigterm) {
    start_simulator();
    {
        StationEnd station(link());
        ASSERT_TRUE(station.is_open());
        station.write_bytes("R");
        EXPECT_EQ(station.read_bytes(3), "RI1");
        station.write_bytes("L");
        const std::string answer = station.read_bytes(2 + 23 + 1);
        ASSERT_EQ(answer.size(), 26u);
        EXPECT_EQ(answer.substr(0, 2), "LC");
        EXPECT_EQ(answer.back(), 'I');
    }
    {
        StationEnd station(link());  // the station closed the line and opens it again
        station.write_bytes("R");
        EXPECT_EQ(station.read_bytes(3), "RI1");

        const ProgrammingBlock block =
            build_programming_block("1234", {.code = 0x5678,
                                             .unit_duration = 30,
                                             .type_byte = client_type_byte,
                                             .card_number = 77,
                                             .month = 5,
                                             .year = 2009});
        const std::string sequence =
            'P' + std::string(block.bytes.begin(), block.bytes.end()) + 'O';
        for (char byte : sequence) {
            station.write_bytes(std::string(1, byte));
            EXPECT_EQ(station.read_bytes(1), std::string(1, byte));
        }
        EXPECT_EQ(station.read_bytes(1 + 24 + 1).size(), 26u);
        EXPECT_TRUE(eventually([&] {
            return file_text(directory_ / "deck.txt").find("code=5678 number=077") !=
                   std::string::npos;
        }));

        control("fault wrong-echo on");
        EXPECT_TRUE(eventually(
            [&] { return file_text(output()).find("fault wrong-echo on") != std::string::npos; }));
        station.write_bytes("R");
        EXPECT_EQ(station.read_bytes(3), "rI1");
    }
    kill(pid_, SIGTERM);
    EXPECT_EQ(exit_status_within_deadline(pid_), 0);
    pid_ = -1;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link())));
    EXPECT_FALSE(fs::exists(directory_ / "control"));
}

// Interrupted, or its terminal closed: it ends as on SIGTERM, taking its link and FIFO away.
TEST_F(SimulatorProgramTest, EndsOnSighupAndSigint) {
    for (const int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(output());  // "reader on" must come from this run
        start_simulator();
        kill(pid_, signal);
        EXPECT_EQ(exit_status_within_deadline(pid_), 0);
        pid_ = -1;
        EXPECT_FALSE(fs::exists(fs::symlink_status(link())));
        EXPECT_FALSE(fs::exists(directory_ / "control"));
    }
}

// A serial device (here the station's side of a pseudo-terminal the test made) gets back the
// settings it had, and loses its lock file, once the simulator is done with it: on an ending
// signal, which ends it cleanly, and on a crash.
TEST_F(SimulatorProgramTest, GivesADeviceItsSettingsBack) {
    const fs::path locks = lock_directory();
    for (const int signal : {SIGTERM, SIGUSR1, SIGSEGV}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        int master = -1;
        std::string device;
        ASSERT_NO_FATAL_FAILURE(open_pseudo_terminal(master, device));
        const int watching = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(watching, 0);
        const auto settings = [watching] {
            termios now{};
            tcgetattr(watching, &now);
            return std::make_tuple(now.c_iflag, now.c_oflag, now.c_lflag, now.c_cflag,
                                   cfgetospeed(&now));
        };
        const auto before = settings();
        const fs::path lock_file = locks / ("LCK.." + fs::path(device).filename().string());
        pid_ = start({"--no-pacing", "--device", device}, output());
        ASSERT_TRUE(eventually([&] { return settings() != before; }))
            << "the device was not set up";
        EXPECT_TRUE(fs::exists(lock_file));
        kill(pid_, signal);
        int status = 0;
        EXPECT_TRUE(eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }));
        pid_ = -1;
        if (signal == SIGSEGV)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(settings() == before);
        EXPECT_FALSE(fs::exists(lock_file));
        close(watching);
        close(master);
    }
}

// A port another program has, by its lock file, is refused.
TEST_F(SimulatorProgramTest, RefusesADeviceWhoseLockFileNamesAnotherProcess) {
    int master = -1;
    std::string device;
    ASSERT_NO_FATAL_FAILURE(open_pseudo_terminal(master, device));
    std::ofstream(lock_directory() / ("LCK.." + fs::path(device).filename().string()))
        << "         1\n";
    pid_ = start({"--no-pacing", "--device", device}, output());
    EXPECT_EQ(exit_status_within_deadline(pid_), 1);
    pid_ = -1;
    EXPECT_NE(file_text(output()).find("in use by process 1"), std::string::npos);
    close(master);
}

// A pseudo-terminal served as a device that hangs up is gone for good: the kernel gives its
// number to the next terminal made, another program's, which the simulator must leave alone. It
// ends, with status 1, and the new terminal keeps its settings.
TEST_F(SimulatorProgramTest, EndsWhenItsPseudoTerminalHangsUpAndLeavesTheNextOneAlone) {
    int master = -1;
    std::string device;
    ASSERT_NO_FATAL_FAILURE(open_pseudo_terminal(master, device));
    pid_ = start({"--no-pacing", "--device", device}, output());
    ASSERT_TRUE(
        eventually([&] { return file_text(output()).find("reader on") != std::string::npos; }));
    close(master);
    // A new pseudo-terminal takes the lowest free number: those below the old one are held
    // until the old one comes, those above it (while it is still taken) given back.
    const auto number_of = [](const std::string& name) {
        return std::stoi(name.substr(name.rfind('/') + 1));
    };
    std::vector<int> made;
    int next_terminal = -1;
    eventually([&] {
        int other = -1;
        std::string name;
        open_pseudo_terminal(other, name);
        if (name == device) {
            next_terminal = other;
            return true;
        }
        if (number_of(name) < number_of(device))
            made.push_back(other);
        else
            close(other);
        return false;
    });
    const int next_side = next_terminal >= 0 ? open(device.c_str(), O_RDWR | O_NOCTTY) : -1;
    EXPECT_EQ(exit_status_within_deadline(pid_), 1);
    pid_ = -1;
    EXPECT_NE(file_text(output()).find("is gone"), std::string::npos);
    if (next_side >= 0) {
        termios now{};
        tcgetattr(next_side, &now);
        EXPECT_TRUE((now.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO))
            << "the new terminal was set raw";
        close(next_side);
    }
    for (int fd : made) close(fd);
    if (next_terminal >= 0) close(next_terminal);
}

TEST_F(SimulatorProgramTest, StartsSwitchedOffAndSwitchesOnWhenTold) {
    start_simulator({"--off"});
    StationEnd station(link());
    station.write_bytes("R");
    control("on");
    EXPECT_EQ(station.read_bytes(4), "PRET");
    control("quit");
    EXPECT_EQ(exit_status_within_deadline(pid_), 0);
    pid_ = -1;
}

TEST_F(SimulatorProgramTest, EndsAtTheEndOfItsInputOnlyWhenAsked) {
    // Every other test runs it with /dev/null as its input, and it keeps serving.
    const pid_t pid = start({"--until-eof", "--no-pacing"}, output());
    EXPECT_EQ(exit_status_within_deadline(pid), 0);
}

TEST_F(SimulatorProgramTest, BadCommandLinesEndWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {{"--bogus"},
                                                         {"--code", "12"},
                                                         {"--id", "I"},
                                                         {"--fault", "loud"},
                                                         {"--card", "0"},
                                                         {"--deck"},
                                                         {"--echo-delay", "-1"},
                                                         {"--device", "/dev/null", "--link", "x"},
                                                         {"--manual=yes"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front());
        const pid_t pid = start(arguments, output());
        EXPECT_EQ(exit_status_within_deadline(pid), 2);
        EXPECT_NE(file_text(output()).find("cardreader-sim: "), std::string::npos);
    }
}

TEST_F(SimulatorProgramTest, ABadDeckIsReportedWithItsLine) {
    std::ofstream(directory_ / "deck.txt") << "type=CLIENT\ntype=CLIENT number=1000\n";
    const pid_t pid = start({"--deck", (directory_ / "deck.txt").string()}, output());
    EXPECT_EQ(exit_status_within_deadline(pid), 1);
    EXPECT_NE(file_text(output()).find("line 2: number=1000"), std::string::npos);
}

// A deck that is no regular file would be read for ever (a pipe, /dev/zero) or be taken as an
// empty deck (a directory): it is refused at once, naming the file.
TEST_F(SimulatorProgramTest, ADeckThatIsNoRegularFileIsRefused) {
    const fs::path deck = directory_ / "deck.txt";
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a pipe", [&] { ASSERT_EQ(mkfifo(deck.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", deck); }},
        {"a directory", [&] { fs::create_directory(deck); }},
    };
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(plant());
        const pid_t pid = start({"--deck", deck.string()}, output());
        EXPECT_EQ(exit_status_within_deadline(pid), 1);
        EXPECT_NE(file_text(output()).find("cannot read " + deck.string() + ": not a regular file"),
                  std::string::npos)
            << file_text(output());
        fs::remove(deck);
    }
}

}  // namespace
}  // namespace station
