// What the ledger's record adds to a validation of the programming form: the validation's locked
// step (the lock taken, the validation's own record written, the MEM.DAT line appended and
// flushed, the new site file put in place) timed alone and with the `started` record appended and
// flushed in the same step, on the file system of the directory given. The two are taken in turn,
// so that a disk that slows down slows both; medians of each.
//
//     ninja -C build ledger_cost && build/bench/ledger_cost [directory, default $TMPDIR or /tmp]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/ledger.h"
#include "files/site_file.h"
#include "tests/harness/fake_platform.h"
#include "tests/harness/scratch_files.h"

namespace station {
namespace {

constexpr int rounds = 300;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run(const std::filesystem::path& directory) {
    const std::filesystem::path home = directory / ("ledger-cost-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    SiteFile site;
    site.set_number_and_duration("001", "030");
    const auto code = encode_access_code("1234");
    std::copy(code.begin(), code.end(), site.lines.begin() + 2);
    testing::write_file(home / "CARTES.DAT", site_file_text(site));

    testing::FakePlatform platform(home, {2027, 1, 3, 18, 5, 31, 60});
    platform.enter_installation_directory();
    SiteFileState state{"001"};
    std::size_t record_bytes = 0;
    // One validation; with `ledger`, its record in the same locked step.
    const auto validate = [&](bool ledger) {
        const auto record = [&](const SiteLock& lock, const ValidationNumbers& numbers) {
            LedgerEntry entry;
            entry.time = numbers.time;
            entry.station = {"station-pc", "/dev/tty1", "station-pc-1234-1767463531000000000"};
            entry.port = 2;
            entry.device = "/dev/serial/by-id/usb-Vendor_USB_Serial_Adapter_0001-if00-port0";
            entry.reader = "V1.02";
            entry.operation = CardOperation::program;
            entry.outcome = OperationOutcome::started;
            entry.card = {"client", numbers.card_number, "030", "", "", ""};
            entry.log_number = numbers.logged;
            entry.operation_id = entry.station.run + "-1";
            record_bytes = ledger_csv_line(entry).size() + 2;
            append_ledger_record(lock, entry);
        };
        const auto start = std::chrono::steady_clock::now();
        const SiteLock lock = wait_for_site_lock(home, [](const std::string&) {});
        const ValidationNumbers numbers =
            record_validation(lock, platform, state, state.number_seen, "030");
        if (ledger) record(lock, numbers);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        return took.count();
    };
    std::vector<double> alone, with_record;
    for (int i = 0; i < rounds; ++i) {
        alone.push_back(validate(false));
        with_record.push_back(validate(true));
    }
    std::filesystem::remove_all(home);
    const double a = median(alone), b = median(with_record);
    std::printf(
        "validation, median of %d on %s: %.3f ms alone, %.3f ms with its ledger record; "
        "the record adds %.3f ms (%.0f %%), %zu bytes\n",
        rounds, directory.c_str(), a, b, b - a, 100 * (b - a) / a, record_bytes);
    return 0;
}

}  // namespace
}  // namespace station

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    return station::run(argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp"));
}
