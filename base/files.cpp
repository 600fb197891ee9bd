#include "base/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

void FileDescriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void FileDescriptor::close_checked(const std::filesystem::path& path) {
    const int result = ::close(fd_);
    fd_ = -1;
    // After close the descriptor is gone even on EINTR; only a real failure counts.
    if (result != 0 && errno != EINTR) raise_file_error(errno, path);
}

namespace {

// A name that ends in a separator, or no name at all, names no file.
void check_file_name(const std::filesystem::path& path) {
    if (path.empty() || !path.has_filename()) raise_error(error::bad_file_name, path.string());
}

// A file system that cannot flush a file or a directory says so with EINVAL, which leaves
// nothing more to do.
void sync_to_disk(int fd, const std::filesystem::path& path) {
    if (::fsync(fd) != 0 && errno != EINVAL) raise_file_error(errno, path);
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
        if (::rename(path_.c_str(), target.c_str()) != 0) raise_file_error(errno, target);
        renamed_ = true;
    }

  private:
    std::filesystem::path path_;
    FileDescriptor file_;
    bool renamed_ = false;
};

namespace {

// Takes a file just opened (with O_NONBLOCK, so that a pipe or a device never held the open up)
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
    file.reset(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | link_flag(links)));
    if (!file.is_open()) raise_open_error(errno, path);
    require_regular_file(file, path);
}

// A file made by the station may be read and written by its group, whatever the umask took
// away: the second operator of a shared installation appends to the log the first one made.
void share_with_group(const FileDescriptor& file, const std::filesystem::path& path) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) raise_file_error(errno, path);
    const mode_t mode = (status.st_mode & 07777) | S_IRGRP | S_IWGRP;
    if (mode != (status.st_mode & 07777) && ::fchmod(file.get(), mode) != 0)
        raise_file_error(errno, path);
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
        FileDescriptor file(::open(path.c_str(), flags | O_NONBLOCK));
        if (file.is_open()) {
            require_regular_file(file, path);
            return file;
        }
        if (errno == ENXIO)
            raise_error(error::bad_file_name, path.string(), ENXIO, "it is a pipe, not a file");
        if (errno != ENOENT) raise_open_error(errno, path);
        file.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
        if (file.is_open()) {
            share_with_group(file, path);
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
    if (const int failure = write_all(temporary_->fd(), contents))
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

void replace_file(const std::filesystem::path& path, std::string_view contents,
                  mode_t new_file_mode) {
    FileReplacement(path, contents, new_file_mode).put_in_place();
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
    if (written != static_cast<ssize_t>(text.size())) {
        const int failure = written < 0 ? errno : ENOSPC;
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

}  // namespace

void append_line(const std::filesystem::path& path, std::string_view line) {
    FileDescriptor file = open_or_create(path, O_WRONLY | O_APPEND);
    const off_t before = file_size(file, path);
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
    off_t size = file_size(file, path);
    const off_t whole = end_of_whole_lines(file, path, size);
    if (whole != size) {
        if (::ftruncate(file.get(), whole) != 0) raise_file_error(errno, path);
        size = whole;
    }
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

DirectoryLock::DirectoryLock(const std::filesystem::path& directory) {
    const std::filesystem::path lock_path = directory / lock_file_name;
    try {
        file_ = open_or_create(lock_path, O_RDWR);
    } catch (const StationError& failure) {
        // A lock file made by another user may be read-only for us; a read-only one locks as
        // well.
        if (failure.code != error::path_access_error) throw;
        open_for_reading(file_, lock_path, Links::refuse);
    }
    while (::flock(file_.get(), LOCK_EX) != 0)
        if (errno != EINTR) raise_file_error(errno, lock_path);
}

}  // namespace station
