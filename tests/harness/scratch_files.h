// Files for tests: a scratch directory that removes itself, whole-file reads and writes, and a way
// to run a piece of station code in a child process, as an unprivileged user when the tests run
// as root (root passes every permission check, so refused access could not be tried otherwise).
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace station::testing {

class ScratchDirectory {
  public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "station-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The failure that `body` raised, or one with code 0 when it raised none.
inline StationError raised_failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const StationError& failure) {
        return failure;
    }
    return StationError{0};
}

// Its error code.
inline int raised_code(const std::function<void()>& body) {
    return raised_failure(body).code;
}

// Like raised_failure, but in a child process that runs as the user "nobody" when the tests run
// as root. Its files and directories must be reachable by that user. Code 255: the child could
// not become that user; 254: it raised something else; 253: it died.
inline StationError raised_failure_unprivileged(const std::function<void()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return StationError{253};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        StationError failure{255};
        if (::geteuid() != 0 ||
            (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)) {
            try {
                failure = raised_failure(body);
            } catch (...) {
                failure = StationError{254};
            }
        }
        const std::string report = std::to_string(failure.code) + '\n' +
                                   std::to_string(failure.system_error) + '\n' + failure.subject +
                                   '\n' + failure.hint;
        [[maybe_unused]] const ssize_t sent = ::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char chunk[512];
    for (ssize_t count; (count = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(count));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::istringstream in(report);
    std::string code, system_error;
    StationError failure{253};
    if (std::getline(in, code) && std::getline(in, system_error) &&
        std::getline(in, failure.subject)) {
        std::getline(in, failure.hint);
        failure.code = std::stoi(code);
        failure.system_error = std::stoi(system_error);
    }
    return failure;
}

inline int raised_code_unprivileged(const std::function<void()>& body) {
    return raised_failure_unprivileged(body).code;
}

}  // namespace station::testing
