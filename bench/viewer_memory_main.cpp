// How much memory the information viewer needs to page through a file, whatever its size and
// however long its lines: a 1 KB file, a 100 MB one of ordinary lines and a 100 MB one that is a
// single line with no line end are each paged to the end in a fresh process, a key pressed at
// every pause, and the process's peak resident size is printed. Goal: under 8 MB for all three.
//
//     ninja -C build viewer_memory && build/bench/viewer_memory [directory for the 100 MB file]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "files/information_viewer.h"

namespace station {
namespace {

constexpr long goal_kilobytes = 8 * 1024;

// A platform with no terminal and an operator who presses a key as soon as one is wanted,
// alternating two keys so that the end line, which ignores the key of the last pause, ends too.
class PagingPlatform : public Platform {
  public:
    explicit PagingPlatform(std::filesystem::path directory)
        : installation_directory_(std::move(directory)) {
        enter_installation_directory();
    }
    Screen& screen() override { return screen_; }
    std::string read_key_now() override { return ++keys_pressed % 2 ? "A" : "B"; }
    bool key_came_in_burst() const override { return false; }
    void wait(std::optional<double>, bool) override {}
    void add_source(InputSource&) override {}
    void remove_source(InputSource&) override {}
    double monotonic_seconds() override { return 0; }
    ClockReading wall_clock() override { return {}; }
    std::string command_line() override { return ""; }
    void send_to_journal(const JournalLine&) override {}
    const std::filesystem::path& current_directory() const override { return current_directory_; }
    const std::filesystem::path& installation_directory() const override {
        return installation_directory_;
    }

    long keys_pressed = 0;

  protected:
    void sound_beep() override {}
    void sound_tone(int, double) override {}
    double tone_ends_at() const override { return 0; }
    int change_directory(const std::filesystem::path& directory) override {
        current_directory_ = directory;
        return 0;
    }

  private:
    Screen screen_;
    std::filesystem::path installation_directory_;
    std::filesystem::path current_directory_;
};

long peak_resident_kilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Child side: pages through INF_CART.ASC of `directory` and reports.
int page_through(const char* directory) {
    PagingPlatform platform(directory);
    Ui ui(platform);
    const auto start = std::chrono::steady_clock::now();
    show_information_file(ui);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("  keys pressed %ld, %.1f s, peak resident %ld KB\n", platform.keys_pressed,
                took.count(), peak_resident_kilobytes());
    return peak_resident_kilobytes() < goal_kilobytes ? 0 : 1;
}

// The kinds of line the notes hold, marked and plain, one of them longer than a row.
const std::vector<std::string> sample_lines = {
    "/ LE MENU PRINCIPAL \\",
    "{ L } LECTURE       lit la carte inseree et affiche son contenu",
    "[ESC] ramene au menu principal depuis toutes les fonctions.",
    "<Probleme 24 :> METTRE SOUS TENSION LE PROGRAMMATEUR, lecteur eteint",
    "<Conseil : lire la carte avant de la reprogrammer.>",
    "Une carte porte 64 unites de credit ; une unite dure de 0 a 255 secondes.",
    "",
    std::string(150, '=') + " une ligne plus longue qu'une rangee " + std::string(150, '='),
};

// The sample lines over and over, each followed by `separator`, until the file holds `size`
// bytes. With a separator other than a line end the whole file is one line: its first "[" and
// first "]" make it a "[" line, and every later marker is an ordinary character.
void write_file_of_size(const std::filesystem::path& path, std::uintmax_t size,
                        std::string_view separator) {
    std::ofstream out(path, std::ios::binary);
    std::uintmax_t written = 0;
    for (std::size_t i = 0; written < size; ++i) {
        const std::string& line = sample_lines[i % sample_lines.size()];
        out << line << separator;
        written += line.size() + separator.size();
    }
}

struct FileKind {
    std::uintmax_t size;
    std::string_view separator;
    const char* label;  // what is printed before the figures, the size first
};

int measure(const std::filesystem::path& directory, const FileKind& kind, const char* self) {
    write_file_of_size(directory / "INF_CART.ASC", kind.size, kind.separator);
    std::printf("%s:\n", kind.label);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        execl(self, self, "--page", directory.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::filesystem::remove(directory / "INF_CART.ASC");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace
}  // namespace station

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--page") return station::page_through(argv[2]);
    const std::filesystem::path base = argc == 2 ? argv[1] : std::filesystem::temp_directory_path();
    const std::filesystem::path directory = base / ("viewer-memory-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int failures = 0;
    constexpr std::uintmax_t hundred_megabytes = std::uintmax_t{100} * 1024 * 1024;
    const station::FileKind kinds[] = {
        {1024, "\r\n", "1024 bytes"},
        {hundred_megabytes, "\r\n", "104857600 bytes"},
        {hundred_megabytes, " ", "104857600 bytes in one line"},
    };
    for (const station::FileKind& kind : kinds)
        failures += station::measure(directory, kind, self.c_str());
    std::filesystem::remove_all(directory);
    std::printf("goal: peak resident under %ld KB for every size: %s\n", station::goal_kilobytes,
                failures == 0 ? "met" : "NOT met");
    return failures == 0 ? 0 : 1;
}
