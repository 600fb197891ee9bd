// What recording a validation costs on a file system: the site files' transaction as the station
// runs it (the lock, the pending validation, the log line, the site file, each flushed), against
// the steps alone that recorded a validation before the pending validation (the new site file,
// the line, the rename), in a scratch directory on the file system to measure. Prints the median
// and the 90th percentile of each, in milliseconds.
//
//     ninja -C build validation_cost && build/bench/validation_cost [directory] [validations]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "files/programming_log.h"
#include "files/site_file.h"
#include "files/site_lock.h"
#include "tests/harness/fake_platform.h"

namespace station {
namespace {

const std::string site_text = "001\r\n030\r\n188\r\n187\r\n186\r\n185\r\n";

double milliseconds_of(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void print(const char* what, const std::vector<double>& times) {
    std::printf("%-44s median %7.3f ms   90%% %7.3f ms\n", what, times[times.size() / 2],
                times[times.size() * 9 / 10]);
}

int run(const std::filesystem::path& parent, int count) {
    const std::filesystem::path dir = parent / ("validation-cost-" + std::to_string(::getpid()));
    std::filesystem::create_directory(dir);
    replace_file(dir / "CARTES.DAT", site_text);
    testing::FakePlatform platform(dir);
    platform.enter_installation_directory();
    SiteFileState state{"001"};
    // One of each in turn, so that both meet the disk's moods alike.
    std::vector<double> transaction, steps_alone;
    for (int i = 0; i < count; ++i) {
        transaction.push_back(milliseconds_of([&] {
            const SiteLock lock = wait_for_site_lock(dir, [](const std::string&) {});
            record_validation(lock, platform, state, state.number_seen, "030");
        }));
        steps_alone.push_back(milliseconds_of([&] {
            const DirectoryLock lock(dir);
            FileReplacement new_site(dir / "CARTES.DAT", site_text);
            append_line(dir / "MEM.DAT", programming_log_line(platform.wall_clock(), "002", "030"));
            new_site.put_in_place();
        }));
    }
    std::sort(transaction.begin(), transaction.end());
    std::sort(steps_alone.begin(), steps_alone.end());
    std::printf("%d validations in %s\n", count, parent.c_str());
    print("the transaction (lock, pending, log, site)", transaction);
    print("the same without the pending validation", steps_alone);
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace
}  // namespace station

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path parent = argc > 1 ? argv[1] : tmp ? tmp : "/tmp";
    const int count = argc > 2 ? std::atoi(argv[2]) : 200;
    return station::run(parent, count < 10 ? 10 : count);
}
