// Reading a large information file line by line, as the viewer does: the speed, and that memory
// stays flat (the file is never held whole). Run: ninja -C build line_reader_bench &&
// build/bench/line_reader_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/files.h"

namespace {

constexpr std::size_t file_bytes = 100u << 20;

std::filesystem::path make_large_file() {
    const auto path = std::filesystem::temp_directory_path() /
                      ("line-reader-bench-" + std::to_string(::getpid()) + ".ASC");
    std::ofstream out(path, std::ios::binary);
    const std::string line = std::string(78, 'x') + "\r\n";
    for (std::size_t written = 0; written < file_bytes; written += line.size()) out << line;
    return path;
}

long peak_memory_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void read_100_mb_line_by_line(benchmark::State& state) {
    const auto path = make_large_file();
    const long memory_before = peak_memory_kib();
    for (auto _ : state) {
        station::LineReader reader(path);
        std::size_t lines = 0;
        while (!reader.at_end()) {
            benchmark::DoNotOptimize(reader.read_line());
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes));
    state.counters["peak_growth_KiB"] = static_cast<double>(peak_memory_kib() - memory_before);
    std::filesystem::remove(path);
}
BENCHMARK(read_100_mb_line_by_line)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
