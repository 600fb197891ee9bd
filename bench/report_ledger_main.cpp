// cardstation-report on a ledger of years: makes an installation whose REGISTRE.CSV holds a
// million records (four stations over three years: cards programmed, erased, recharged and read,
// each operation's records as the station writes them) and whose MEM.DAT holds its validations,
// then runs the real program on it three times, its output thrown away, and prints the median
// wall time and the peak resident size. Goal: about a second.
//
//     ninja -C build report_ledger cardstation-report &&
//         build/bench/report_ledger build/cardstation-report [directory] [records]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report/period.h"

namespace station {
namespace {

constexpr double goal_seconds = 1.0;
const char* const stations[] = {"station-nord-1", "station-nord-2", "station-sud-1",
                                "caisse-principale"};
const char* const device = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

struct Clock {
    Day day = *day_of(2024, 1, 1);
    int second = 8 * 3600;
    // On by 40 to 140 s, from 08:00 to 20:00 each day.
    void step(unsigned& seed) {
        seed = seed * 1103515245u + 12345u;
        second += 40 + static_cast<int>((seed >> 16) % 100);
        if (second >= 20 * 3600) ++day, second = 8 * 3600;
    }
    std::string iso() const {
        char text[40];
        std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d+01:00", day_text(day).c_str(),
                      second / 3600, second / 60 % 60, second % 60);
        return text;
    }
    std::string log_line(int number) const {
        const std::string date = day_text(day);  // yyyy-mm-dd
        char text[80];
        std::snprintf(
            text, sizeof text, "%s-%s-%s    %02d:%02d:%02d       N\xF8:%03d    Unit\x82:030s\r\n",
            date.substr(5, 2).c_str(), date.substr(8, 2).c_str(), date.substr(0, 4).c_str(),
            second / 3600, second / 60 % 60, second % 60, number);
        return text;
    }
};

void make_installation(const std::filesystem::path& home, long records) {
    std::filesystem::create_directories(home);
    std::ofstream ledger(home / "REGISTRE.CSV", std::ios::binary);
    std::ofstream log(home / "MEM.DAT", std::ios::binary);
    ledger << "time,host,terminal,port,device,reader,operation,outcome,card_type,card_number,"
              "unit_duration,card_date,units_left,error_count,log_number,operation_id\r\n";
    Clock clock;
    unsigned seed = 1;
    int number = 1;  // the next card's
    long written = 0, sequence = 0;
    const auto record = [&](const char* host, const char* operation, const char* outcome,
                            const std::string& rest, const std::string& id) {
        ledger << clock.iso() << ',' << host << ",/dev/tty1,COM2," << device << ",V1.02,"
               << operation << ',' << outcome << ',' << rest << ',' << id << "\r\n";
        ++written;
    };
    while (written < records) {
        clock.step(seed);
        const char* host = stations[(seed >> 8) % 4];
        const std::string id = std::string(host) + "-4242-1704096000-" + std::to_string(++sequence);
        char card[16], next[16];
        std::snprintf(card, sizeof card, "%03d", number);
        number = number % 999 + 1;
        std::snprintf(next, sizeof next, "%03d", number);
        switch ((seed >> 20) % 4) {
            case 0: {  // a client card programmed, or now and then refused
                const bool refused = (seed >> 12) % 10 == 0;
                log << clock.log_line(number);
                record(host, "program", "started",
                       std::string("client,") + card + ",030,,,," + next, id);
                clock.step(seed);
                record(host, "program", refused ? "refused" : "written",
                       std::string("client,") + card + ",030,,,," + next, id);
                break;
            }
            case 1:
                record(host, "erase", "started", std::string("client,") + card + ",030,,,,", id);
                clock.step(seed);
                record(host, "erase", "written", std::string("client,") + card + ",030,,,,", id);
                number = number == 1 ? 999 : number - 1;  // no number given
                break;
            case 2:
                record(host, "recharge", "started", ",,,,,,", id);
                clock.step(seed);
                record(host, "recharge", "done", ",,,,,,", id);
                number = number == 1 ? 999 : number - 1;
                break;
            default:
                record(host, "read", "read",
                       std::string("client,") + card + ",030,01-03-2027,42,0,", id);
                number = number == 1 ? 999 : number - 1;
                break;
        }
    }
}

struct Run {
    double seconds;
    long peak_kilobytes;
    int status;
};

Run run_report(const std::string& program, const std::filesystem::path& home) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execl(program.c_str(), program.c_str(), "--home", home.c_str(), nullptr);
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace
}  // namespace station

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "Usage: %s CARDSTATION-REPORT [DIRECTORY] [RECORDS]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path work =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    const long records = argc > 3 ? std::atol(argv[3]) : 1000000;
    const std::filesystem::path home = work / ("report-ledger-" + std::to_string(::getpid()));
    station::make_installation(home, records);
    const auto size = std::filesystem::file_size(home / "REGISTRE.CSV");
    std::vector<station::Run> runs;
    for (int i = 0; i < 3; ++i) runs.push_back(station::run_report(argv[1], home));
    std::filesystem::remove_all(home);
    std::sort(runs.begin(), runs.end(),
              [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    std::printf(
        "%ld records, %.0f MB: report in %.3f s (median of 3, exit status %d), peak "
        "resident %ld KB; goal about %.1f s\n",
        records, static_cast<double>(size) / 1e6, runs[1].seconds, runs[1].status,
        runs[1].peak_kilobytes, station::goal_seconds);
    return 0;
}
