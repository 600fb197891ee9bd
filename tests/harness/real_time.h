// Waits on real time, for tests that drive real programs, threads and descriptors: each waits for
// a state and gives up only at a deadline far beyond what the state takes, never at a speed. On a
// loaded machine a step that takes milliseconds may take seconds; a wait costs only as long as
// its state takes to come.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace station::testing {

// How long a wait gives the programs to reach the state it waits for.
inline constexpr double patience = 30;

// Calls `done` every 20 ms until it returns true (true) or `seconds` pass (false).
inline bool poll_until(double seconds, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Reads what `descriptor` gives until `enough` holds for all of it, the descriptor ends or fails,
// or `seconds` pass; all that was read.
inline std::string read_until(int descriptor, const std::function<bool(const std::string&)>& enough,
                              double seconds = patience) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!enough(got) && std::chrono::steady_clock::now() < deadline) {
        pollfd look{descriptor, POLLIN, 0};
        if (::poll(&look, 1, 20) <= 0) continue;
        char chunk[4096];
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) break;
        got.append(chunk, static_cast<std::size_t>(count));
    }
    return got;
}

// Until what was read holds `text`.
inline std::string read_until(int descriptor, std::string_view text, double seconds = patience) {
    return read_until(
        descriptor, [&](const std::string& got) { return got.find(text) != std::string::npos; },
        seconds);
}

}  // namespace station::testing
