#include "reader/port_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "base/files.h"
#include "base/leftover_files.h"

namespace station {

namespace {

// The lock file of the device `device` resolves to; nothing when it resolves to none (the open
// that follows says why).
std::optional<std::string> lock_file_of(const std::string& device, const std::string& directory) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(device, error);
    if (error) return std::nullopt;
    return directory + "/LCK.." + resolved.filename().string();
}

// The process a lock file names: "%10d\n", though some programs write the number without the
// padding or the newline. Nothing when the file cannot be read or names no process.
std::optional<pid_t> process_named_in(const std::string& path, bool& unreadable) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    unreadable = !file.is_open() && errno != ENOENT;
    if (!file.is_open()) return std::nullopt;
    char text[32]{};
    const ssize_t count = ::read(file.get(), text, sizeof text - 1);
    if (count <= 0) return std::nullopt;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text || number <= 0 || number > 0x7FFFFFFF) return std::nullopt;
    return static_cast<pid_t>(number);
}

// A process that has ended but is not yet reaped (a zombie) holds no port any more.
bool is_zombie(pid_t process) {
    FileDescriptor status(
        ::open(("/proc/" + std::to_string(process) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    char text[512]{};
    const ssize_t count = status.is_open() ? ::read(status.get(), text, sizeof text - 1) : -1;
    if (count <= 0) return false;
    // "PID (NAME) STATE ...", NAME being anything, parentheses included.
    const std::string_view fields(text, static_cast<std::size_t>(count));
    const std::size_t name_end = fields.rfind(')');
    return name_end != std::string_view::npos && fields.substr(name_end).starts_with(") Z");
}

bool is_alive(pid_t process) {
    return (::kill(process, 0) == 0 || errno == EPERM) && !is_zombie(process);
}

// Makes the lock file for this process, or gives the errno that kept it from being made.
int make_lock_file(const std::string& path) {
    FileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.is_open()) return errno;
    // Readable by every program that looks at it, whatever this one's umask.
    ::fchmod(file.get(), 0644);
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const ssize_t written = ::write(file.get(), text, static_cast<std::size_t>(length));
    int failure = written < 0 ? errno : written != length ? ENOSPC : 0;
    if (::close(file.release()) != 0 && failure == 0) failure = errno;
    if (failure != 0) ::unlink(path.c_str());
    return failure;
}

}  // namespace

std::string port_lock_directory() {
    const char* const named = std::getenv("CARDSTATION_LOCK_DIR");
    return named && *named ? named : "/run/lock";
}

PortLock PortLock::take(const std::string& device) {
    PortLock lock;
    const std::optional<std::string> path = lock_file_of(device, port_lock_directory());
    if (!path) return lock;
    lock.path_ = *path;
    // Twice at most: a stale lock file is removed and made again, and another program that
    // makes it in between has the port.
    int failure = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        failure = make_lock_file(lock.path_);
        if (failure == 0) {
            lock.outcome_ = Outcome::taken;
            lock.leftover_slot_ = note_leftover_file(lock.path_);
            return lock;
        }
        if (failure != EEXIST) break;
        bool unreadable = false;
        const std::optional<pid_t> holder = process_named_in(lock.path_, unreadable);
        if (unreadable || (holder && *holder != ::getpid() && is_alive(*holder))) {
            lock.outcome_ = Outcome::held;
            lock.holder_ = holder.value_or(0);
            return lock;
        }
        // Stale: its process is gone (or it names none, or this very process).
        if (::unlink(lock.path_.c_str()) != 0 && errno != ENOENT) {
            failure = errno;
            break;
        }
    }
    lock.outcome_ = Outcome::unavailable;
    lock.system_error_ = failure;
    return lock;
}

PortLock::PortLock(PortLock&& other) noexcept
    : outcome_(std::exchange(other.outcome_, Outcome::none)),
      path_(std::move(other.path_)),
      holder_(other.holder_),
      system_error_(other.system_error_),
      leftover_slot_(std::exchange(other.leftover_slot_, -1)) {}

PortLock& PortLock::operator=(PortLock&& other) noexcept {
    if (this != &other) {
        release();
        outcome_ = std::exchange(other.outcome_, Outcome::none);
        path_ = std::move(other.path_);
        holder_ = other.holder_;
        system_error_ = other.system_error_;
        leftover_slot_ = std::exchange(other.leftover_slot_, -1);
    }
    return *this;
}

void PortLock::release() noexcept {
    if (outcome_ == Outcome::taken) {
        forget_leftover_file(leftover_slot_);
        leftover_slot_ = -1;
        // Another program may have taken it over meanwhile (it found the file stale): its lock
        // file stays.
        bool unreadable = false;
        if (process_named_in(path_, unreadable) == ::getpid()) ::unlink(path_.c_str());
    }
    outcome_ = Outcome::none;
}

}  // namespace station
