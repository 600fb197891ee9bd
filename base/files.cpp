#include "base/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/write_all.h"

namespace station {

int file_error_code(int errno_value) {
    switch (errno_value) {
        case ENOENT:
            return error::file_not_found;
        case EACCES:
        case EPERM:
        case EROFS:
        case EBUSY:
        case ETXTBSY:
            return error::path_access_error;
        case ENAMETOOLONG:
        case EISDIR:
        case ELOOP:
        case EINVAL:
            return error::bad_file_name;
        case ENOTDIR:
            return error::path_not_found;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return error::disk_full;
        case EMFILE:
        case ENFILE:
            return error::too_many_files;
        default:
            return error::device_io_error;
    }
}

void raise_file_error(int errno_value, const std::filesystem::path& path) {
    raise_error(file_error_code(errno_value), path.string(), errno_value);
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
    std::filesystem::path directory = path.parent_path();
    return directory.empty() ? "." : directory;
}

namespace {

FileStepCheck step_check = nullptr;

// Every step that changes a file on disk ends here: the errno it ended with, or the test's.
int after_step(FileStep step, const std::filesystem::path& path, int error) {
    return step_check ? step_check(step, path, error) : error;
}

}  // namespace

void check_file_steps(FileStepCheck check) {
    step_check = check;
}

void FileDescriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void FileDescriptor::close_checked(const std::filesystem::path& path) {
    const int result = ::close(fd_);
    fd_ = -1;
    // After close the descriptor is gone even on EINTR; only a real failure counts.
    const int failure =
        after_step(FileStep::close, path, result != 0 && errno != EINTR ? errno : 0);
    if (failure != 0) raise_file_error(failure, path);
}

namespace {

// A name that ends in a separator, or no name at all, names no file.
void check_file_name(const std::filesystem::path& path) {
    if (path.empty() || !path.has_filename()) raise_error(error::bad_file_name, path.string());
}

// A file system that cannot flush a file or a directory says so with EINVAL, which leaves
// nothing more to do.
void sync_to_disk(int fd, const std::filesystem::path& path) {
    const int result = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    if (const int failure = after_step(FileStep::sync, path, result))
        raise_file_error(failure, path);
}

// Makes a rename in `directory` last.
void sync_directory(const std::filesystem::path& directory) {
    FileDescriptor handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.is_open()) sync_to_disk(handle.get(), directory);
}

// The new contents of a file being replaced, beside it in the same directory so that the rename
// never crosses file systems. Removed again unless it was renamed into place.
std::string replacement_prefix(const std::filesystem::path& target) {
    return '.' + target.filename().string() + ".new-";
}

// The new file of a replacement takes the old one's group, so that the others of the group that
// shares the installation keep their access; a user outside that group cannot give it, and the
// file is then his group's as any file he makes. The umask may have taken bits of the old file's
// permissions away: they are put back, after the change of group, which may clear some.
void keep_group_and_mode(int fd, const struct stat& old, const std::filesystem::path& path) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) raise_file_error(errno, path);
    if (made.st_gid != old.st_gid) {
        [[maybe_unused]] const int ignored = ::fchown(fd, -1, old.st_gid);
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) raise_file_error(errno, path);
}

}  // namespace

class TemporaryFile {
  public:
    TemporaryFile(const std::filesystem::path& target, mode_t mode) {
        static std::atomic<unsigned> counter{0};
        for (;;) {
            path_ =
                directory_of(target) / (replacement_prefix(target) + std::to_string(::getpid()) +
                                        "-" + std::to_string(counter++));
            file_.reset(
                ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
            if (file_.is_open()) return;
            if (errno != EEXIST) raise_file_error(errno, path_);
        }
    }
    ~TemporaryFile() {
        file_.reset();
        if (!renamed_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return file_.get(); }
    const std::filesystem::path& path() const { return path_; }
    void close() { file_.close_checked(path_); }
    void rename_to(const std::filesystem::path& target) {
        const int result = ::rename(path_.c_str(), target.c_str()) == 0 ? 0 : errno;
        // A rename that took place stays, even when a test makes its report a failure.
        renamed_ = result == 0;
        if (const int failure = after_step(FileStep::rename, target, result))
            raise_file_error(failure, target);
    }

  private:
    std::filesystem::path path_;
    FileDescriptor file_;
    bool renamed_ = false;

  public:
    bool renamed() const { return renamed_; }
};

namespace {

// Takes a file just opened (without waiting, so that a pipe or a device never held the open up)
// only when it is a regular file; anything else would be read or written for ever or wait for a
// partner. Then it blocks again, as a regular file's reads and writes do anyway.
void require_regular_file(const FileDescriptor& file, const std::filesystem::path& path) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) raise_file_error(errno, path);
    if (!S_ISREG(status.st_mode))
        raise_error(error::bad_file_name, path.string(), 0, "it is not a regular file");
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        raise_file_error(errno, path);
}

// Opens without waiting for a pipe's partner or a device (O_NONBLOCK). A regular file that another
// holds a lease on refuses such an open with EWOULDBLOCK while the lease is being broken: on the
// NFS server's own stations, the delegation the server gave a client on a site file. Only a
// regular file answers so, and that open waits for the break instead.
int open_without_waiting_for_a_partner(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK);
    if (fd >= 0 || errno != EWOULDBLOCK) return fd;
    return ::open(path.c_str(), flags);
}

int link_flag(Links links) {
    return links == Links::refuse ? O_NOFOLLOW : 0;
}

// An open that O_NOFOLLOW refused says so with ELOOP.
[[noreturn]] void raise_open_error(int errno_value, const std::filesystem::path& path) {
    if (errno_value == ELOOP)
        raise_error(error::bad_file_name, path.string(), ELOOP,
                    "a file the station writes is never reached through a symbolic link");
    raise_file_error(errno_value, path);
}

void open_for_reading(FileDescriptor& file, const std::filesystem::path& path, Links links) {
    check_file_name(path);
    file.reset(open_without_waiting_for_a_partner(
        path, O_RDONLY | O_CLOEXEC | O_NOCTTY | link_flag(links)));
    if (!file.is_open()) raise_open_error(errno, path);
    require_regular_file(file, path);
}

// A file made by the station may be read and written by its group, whatever the umask took
// away: the second operator of a shared installation appends to the log the first one made.
void share_with_group(int fd, const std::filesystem::path& path) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) raise_file_error(errno, path);
    const mode_t mode = (status.st_mode & 07777) | S_IRGRP | S_IWGRP;
    if (mode != (status.st_mode & 07777) && ::fchmod(fd, mode) != 0) raise_file_error(errno, path);
}

bool ends_line(char c) {
    return c == '\r' || c == '\n' || c == '\x1a';
}

// Reads what comes next, up to `size` bytes; 0 at the end of the file.
std::size_t read_some(int fd, char* into, std::size_t size, const std::filesystem::path& path) {
    for (;;) {
        const ssize_t count = ::read(fd, into, size);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) raise_file_error(errno, path);
    }
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& path, Links links) {
    FileDescriptor file;
    open_for_reading(file, path, links);
    std::string contents;
    char chunk[64 * 1024];
    while (const std::size_t count = read_some(file.get(), chunk, sizeof chunk, path))
        contents.append(chunk, count);
    return contents;
}

LineReader::LineReader(const std::filesystem::path& path, Links links)
    : path_(path), buffer_(64 * 1024) {
    open_for_reading(file_, path, links);
}

FileDescriptor open_or_create(const std::filesystem::path& path, int access) {
    check_file_name(path);
    const int flags = access | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    for (;;) {
        FileDescriptor file(open_without_waiting_for_a_partner(path, flags));
        if (file.is_open()) {
            require_regular_file(file, path);
            return file;
        }
        if (errno == ENXIO)
            raise_error(error::bad_file_name, path.string(), ENXIO, "it is a pipe, not a file");
        if (errno != ENOENT) raise_open_error(errno, path);
        file.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
        if (file.is_open()) {
            share_with_group(file.get(), path);
            return file;
        }
        // Made by someone else in the meantime: open that one.
        if (errno != EEXIST) raise_file_error(errno, path);
    }
}

// True when the next byte of the file is in the buffer; reads on when the buffer is used up.
bool LineReader::byte_available() {
    for (;;) {
        if (end_of_file_) return false;
        if (next_ < end_) {
            if (skip_line_feed_) {
                skip_line_feed_ = false;
                if (buffer_[next_] == '\n') {
                    ++next_;
                    continue;
                }
            }
            if (buffer_[next_] == '\x1a') {
                end_of_file_ = true;
                return false;
            }
            return true;
        }
        const std::size_t count = read_some(file_.get(), buffer_.data(), buffer_.size(), path_);
        if (count == 0) {
            end_of_file_ = true;
            return false;
        }
        buffer_offset_ += static_cast<off_t>(end_);
        next_ = 0;
        end_ = count;
    }
}

bool LineReader::at_end() {
    return !byte_available();
}

std::string LineReader::read_line() {
    return read_line_piece(std::string::npos).text;
}

LinePiece LineReader::read_line_piece(std::size_t max_bytes) {
    if (at_end()) raise_error(error::input_past_end, path_.string());
    LinePiece piece;
    // A Ctrl-Z ends the line too: byte_available() sees no byte at it.
    while (byte_available()) {
        const char next = buffer_[next_];
        if (next == '\r' || next == '\n') {
            ++next_;
            skip_line_feed_ = next == '\r';
            break;
        }
        if (piece.text.size() == max_bytes) return piece;  // more of the line comes
        const std::size_t stop = next_ + std::min(end_ - next_, max_bytes - piece.text.size());
        std::size_t found = next_;
        while (found != stop && !ends_line(buffer_[found])) ++found;
        piece.text.append(buffer_.data() + next_, buffer_.data() + found);
        next_ = found;
    }
    piece.line_ended = true;
    return piece;
}

LineReader::Bookmark LineReader::bookmark() const {
    return {buffer_offset_ + static_cast<off_t>(next_), skip_line_feed_};
}

void LineReader::return_to(const Bookmark& bookmark) {
    const off_t buffer_end = buffer_offset_ + static_cast<off_t>(end_);
    if (bookmark.offset >= buffer_offset_ && bookmark.offset <= buffer_end) {
        // Still in the buffer, as every line shorter than it is: no need to read it again.
        next_ = static_cast<std::size_t>(bookmark.offset - buffer_offset_);
    } else {
        if (::lseek(file_.get(), bookmark.offset, SEEK_SET) < 0) raise_file_error(errno, path_);
        buffer_offset_ = bookmark.offset;
        next_ = end_ = 0;
    }
    skip_line_feed_ = bookmark.skip_line_feed;
    end_of_file_ = false;
}

FileReplacement::FileReplacement(const std::filesystem::path& path, std::string_view contents,
                                 mode_t new_file_mode)
    : path_(path) {
    check_file_name(path);
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) raise_error(error::bad_file_name, path.string(), EISDIR);

    temporary_ =
        std::make_unique<TemporaryFile>(path, replacing ? (old.st_mode & 07777) : new_file_mode);
    if (const int failure =
            after_step(FileStep::write, temporary_->path(), write_all(temporary_->fd(), contents)))
        raise_file_error(failure, temporary_->path());
    if (replacing) keep_group_and_mode(temporary_->fd(), old, temporary_->path());
    sync_to_disk(temporary_->fd(), temporary_->path());
    temporary_->close();
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::put_in_place() {
    temporary_->rename_to(path_);
    sync_directory(directory_of(path_));
}

bool FileReplacement::in_place() const {
    return temporary_->renamed();
}

void replace_file(const std::filesystem::path& path, std::string_view contents,
                  mode_t new_file_mode) {
    FileReplacement(path, contents, new_file_mode).put_in_place();
}

void write_shared_file(const std::filesystem::path& path, std::string_view contents) {
    check_file_name(path);
    TemporaryFile temporary(path, 0666);
    if (const int failure =
            after_step(FileStep::write, temporary.path(), write_all(temporary.fd(), contents)))
        raise_file_error(failure, temporary.path());
    share_with_group(temporary.fd(), temporary.path());
    sync_to_disk(temporary.fd(), temporary.path());
    temporary.close();
    temporary.rename_to(path);
    sync_directory(directory_of(path));
}

void remove_leftover_replacements(const std::filesystem::path& path) {
    const std::string prefix = replacement_prefix(path);
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(directory_of(path), failure)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

namespace {

// Writes `text` at the end of the file in one write and flushes it; a write that went only
// half-way is taken back to `size_before`, so the file keeps whole lines.
void append_whole(const FileDescriptor& file, const std::filesystem::path& path,
                  std::string_view text, off_t size_before) {
    ssize_t written;
    do {
        written = ::write(file.get(), text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    int failure = written == static_cast<ssize_t>(text.size()) ? 0 : written < 0 ? errno : ENOSPC;
    if ((failure = after_step(FileStep::write, path, failure)) != 0) {
        if (written > 0) {
            [[maybe_unused]] const int ignored = ::ftruncate(file.get(), size_before);
        }
        raise_file_error(failure, path);
    }
    sync_to_disk(file.get(), path);
}

off_t file_size(const FileDescriptor& file, const std::filesystem::path& path) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) raise_file_error(errno, path);
    return status.st_size;
}

// Where the file's last whole line ends: its size when it ends with a line end, else just after
// the last line end before its torn last line (0 when there is none).
off_t end_of_whole_lines(const FileDescriptor& file, const std::filesystem::path& path,
                         off_t size) {
    char chunk[4096];
    for (off_t end = size; end > 0;) {
        const off_t start = std::max<off_t>(0, end - static_cast<off_t>(sizeof chunk));
        const auto length = static_cast<std::size_t>(end - start);
        ssize_t count;
        do {
            count = ::pread(file.get(), chunk, length, start);
        } while (count < 0 && errno == EINTR);
        if (count != static_cast<ssize_t>(length)) raise_file_error(count < 0 ? errno : EIO, path);
        // A line ends with LF; the CR before it belongs to the line end.
        for (std::size_t i = length; i > 0; --i)
            if (chunk[i - 1] == '\n') return start + static_cast<off_t>(i);
        end = start;
    }
    return 0;
}

void cut_open_file(const FileDescriptor& file, off_t size, const std::filesystem::path& path) {
    const int result = ::ftruncate(file.get(), size) == 0 ? 0 : errno;
    if (const int failure = after_step(FileStep::cut, path, result))
        raise_file_error(failure, path);
    sync_to_disk(file.get(), path);
}

// The file's size once a torn last line, what a crash in the middle of a write left, is cut off.
off_t size_of_whole_lines(const FileDescriptor& file, const std::filesystem::path& path) {
    const off_t size = file_size(file, path);
    const off_t whole = end_of_whole_lines(file, path, size);
    if (whole != size) cut_open_file(file, whole, path);
    return whole;
}

}  // namespace

void append_line(const std::filesystem::path& path, std::string_view line) {
    FileDescriptor file = open_or_create(path, O_RDWR | O_APPEND);
    const off_t before = size_of_whole_lines(file, path);
    std::string record(line);
    record += line_end;
    append_whole(file, path, record, before);
    file.close_checked(path);
}

namespace {

// Adds `line` (none: nothing) to the file of records, its header first when the file holds none.
void add_record(const std::filesystem::path& path, std::string_view header,
                std::optional<std::string_view> line) {
    FileDescriptor file = open_or_create(path, O_RDWR | O_APPEND);
    const off_t size = size_of_whole_lines(file, path);
    std::string text;
    if (size == 0) {
        text += header;
        text += line_end;
    }
    if (line) {
        text += *line;
        text += line_end;
    }
    if (!text.empty()) append_whole(file, path, text, size);
    file.close_checked(path);
}

}  // namespace

void append_record(const std::filesystem::path& path, std::string_view header,
                   std::string_view line) {
    add_record(path, header, line);
}

void make_record_file(const std::filesystem::path& path, std::string_view header) {
    add_record(path, header, std::nullopt);
}

void cut_torn_last_line(const std::filesystem::path& path) {
    if (regular_file_size(path) == 0) return;
    // Under the lock it stays there: open_or_create only opens it.
    FileDescriptor file = open_or_create(path, O_RDWR);
    size_of_whole_lines(file, path);
    file.close_checked(path);
}

off_t regular_file_size(const std::filesystem::path& path) {
    check_file_name(path);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return 0;
        raise_file_error(errno, path);
    }
    if (!S_ISREG(status.st_mode))
        raise_error(error::bad_file_name, path.string(), 0, "it is not a regular file");
    return status.st_size;
}

std::string read_file_part(const std::filesystem::path& path, off_t offset, std::size_t count) {
    FileDescriptor file;
    open_for_reading(file, path, Links::refuse);
    std::string part(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n =
            ::pread(file.get(), part.data() + got, count - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) raise_file_error(errno, path);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    part.resize(got);
    return part;
}

void cut_file(const std::filesystem::path& path, off_t size) {
    FileDescriptor file = open_or_create(path, O_WRONLY);
    cut_open_file(file, size, path);
    file.close_checked(path);
}

void remove_file(const std::filesystem::path& path) {
    const int result = ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    if (const int failure = after_step(FileStep::remove, path, result))
        raise_file_error(failure, path);
}

namespace {

// The whole file, for a lock.
struct flock whole_file(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    return range;
}

// A file system without locks (an NFS mount without its lock service) refuses them with ENOLCK:
// say why, and how to mend it.
[[noreturn]] void raise_lock_error(int errno_value, const std::filesystem::path& path) {
    if (errno_value == ENOLCK)
        raise_error(error::device_io_error, path.string(), ENOLCK,
                    "the file system gives no locks: mount it with locking (not nolock; NFSv3 "
                    "needs rpc.statd and the lock service lockd running on client and server)");
    raise_file_error(errno_value, path);
}

bool on_nfs(int fd) {
    constexpr long nfs_magic = 0x6969;
    struct statfs system {};
    return ::fstatfs(fd, &system) == 0 && system.f_type == nfs_magic;
}

// The process holding a flock on the open file `fd`, as /proc/locks tells it (0 when none). Our
// stations and tools take one beside their POSIX lock, whose process the system does not tell.
pid_t flock_holder(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return 0;
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x:", major(status.st_dev), minor(status.st_dev));
    const std::string file = device + std::to_string(status.st_ino);
    std::ifstream locks("/proc/locks");
    // "12: FLOCK  ADVISORY  WRITE 32337 fe:00:10969233 0 EOF"; a waiter's line has "->".
    for (std::string id, kind, advisory, access, pid, where; locks >> id >> kind;) {
        std::string rest;
        if (kind == "FLOCK" && locks >> advisory >> access >> pid >> where && where == file)
            return static_cast<pid_t>(std::stol(pid));
        std::getline(locks, rest);
    }
    return 0;
}

// The name a process runs under, as /proc tells it ("" when it cannot be read).
std::string process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

DirectoryLock::DirectoryLock(const std::filesystem::path& directory)
    : DirectoryLock(directory, Open{}) {
    take();
}

DirectoryLock DirectoryLock::untaken(const std::filesystem::path& directory) {
    return DirectoryLock(directory, Open{});
}

DirectoryLock::DirectoryLock(const std::filesystem::path& directory, Open) : directory_(directory) {
    const std::filesystem::path lock_path = path();
    try {
        file_ = open_or_create(lock_path, O_RDWR);
    } catch (const StationError& failure) {
        if (failure.code != error::path_access_error) throw;
        // Made by another user (flock(1) as root makes it 0644), it locks nobody out for us.
        raise_error(error::path_access_error, lock_path.string(), failure.system_error,
                    "every station and tool must be able to write the lock file: "
                    "cardstation-setup --group GROUP gives it to the operators' group");
    }
}

bool DirectoryLock::try_to_take() {
    if (!posix_lock_held_) {
        struct flock range = whole_file(F_WRLCK);
        const int result = ::fcntl(file_.get(), F_OFD_SETLK, &range) == 0 ? 0 : errno;
        if (const int failure = after_step(FileStep::lock, path(), result)) {
            if (failure == EAGAIN || failure == EACCES || failure == EINTR) return false;
            raise_lock_error(failure, path());
        }
        posix_lock_held_ = true;
    }
    if (::flock(file_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR) return false;
        raise_lock_error(errno, path());
    }
    held_ = true;
    return true;
}

void DirectoryLock::take() {
    struct flock range = whole_file(F_WRLCK);
    while (::fcntl(file_.get(), F_OFD_SETLKW, &range) != 0)
        if (errno != EINTR) raise_lock_error(errno, path());
    posix_lock_held_ = true;
    while (::flock(file_.get(), LOCK_EX) != 0)
        if (errno != EINTR) raise_lock_error(errno, path());
    held_ = true;
}

std::string DirectoryLock::holder() const {
    if (posix_lock_held_) {
        const pid_t pid = flock_holder(file_.get());
        return (pid > 0 ? "process " + std::to_string(pid) + " (" + process_name(pid) + ")"
                        : std::string("a program of this PC")) +
               " with a flock alone (a script's flock(1)?)";
    }
    struct flock range = whole_file(F_WRLCK);
    if (::fcntl(file_.get(), F_OFD_GETLK, &range) != 0 || range.l_type == F_UNLCK)
        return "nothing any more";
    if (on_nfs(file_.get()))
        return "a station or tool of another PC or of the file server (NFS does not tell which)";
    const pid_t pid = range.l_pid > 0 ? range.l_pid : flock_holder(file_.get());
    if (pid > 0) {
        const std::string name = process_name(pid);
        return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
    }
    return "another station or tool of this PC (the lock does not tell its process)";
}

}  // namespace station
