// The station's data files: the only code that opens them. Text files are read one line at a time
// and never held whole; a file is replaced by writing the new one beside it and renaming it over
// the old one, so that a crash or a full disk leaves either the old file or the new one, never a
// part; a log line goes on in one write. Only regular files are read or written: a directory, a
// device or a pipe in a data file's place is refused at once, never read for ever nor waited on.
// Every failure is raised as the station's file error.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace station {

inline constexpr std::string_view line_end = "\r\n";

// The station's error code for a file operation that failed with `errno_value`: 53 missing,
// 75 access refused, 64 bad name, 61 disk full, 67 too many files, 76 path not found,
// 57 any other input/output failure.
int file_error_code(int errno_value);
// Raises it for `path`, with the errno beside the code for the system log.
[[noreturn]] void raise_file_error(int errno_value, const std::filesystem::path& path);

// Whether a data file may be reached through a symbolic link. A file that is written may not: a
// link planted in its place would have the station write wherever it points.
enum class Links { follow, refuse };

// An open file descriptor, closed when the object goes away.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void reset(int fd = -1);
    int release() { return std::exchange(fd_, -1); }
    // Closes it and raises the file error for `path` if the close reports one (a write that never
    // made it).
    void close_checked(const std::filesystem::path& path);

  private:
    int fd_ = -1;
};

// Part of a line of a text file, read without holding the whole line.
struct LinePiece {
    std::string text;
    bool line_ended = false;  // the line's end (or the file's) came after `text`
};

// A text file read line by line. A line ends with CR LF, a lone LF or a lone CR; the last line
// may have no line end; a Ctrl-Z (the old end-of-file character) ends the file.
class LineReader {
  public:
    // Where a line starts, to come back to it and read it again.
    struct Bookmark {
        off_t offset = 0;
        bool skip_line_feed = false;
    };

    // Error 53 when the file is missing, 75 when access is refused, 64 for an empty name or
    // anything but a regular file (a directory, a device, a pipe; with Links::refuse a link).
    explicit LineReader(const std::filesystem::path& path, Links links = Links::follow);

    bool at_end();
    // The next line without its line end; error 62 past the end of the file.
    std::string read_line();
    // The next `max_bytes` bytes of the current line at most, without its line end, which is
    // taken with the last piece. A piece that does not end the line holds exactly `max_bytes`
    // bytes, so a line is never followed by an empty piece. Error 62 past the end of the file.
    LinePiece read_line_piece(std::size_t max_bytes);

    // Call these between lines only: where the next line starts, and going back there.
    Bookmark bookmark() const;
    void return_to(const Bookmark& bookmark);

  private:
    bool byte_available();

    std::filesystem::path path_;
    FileDescriptor file_;
    std::vector<char> buffer_;
    off_t buffer_offset_ = 0;  // where in the file the buffer's first byte is
    std::size_t next_ = 0, end_ = 0;
    bool end_of_file_ = false;
    bool skip_line_feed_ = false;  // the last line ended with CR: an LF right after belongs to it
};

// The whole file, for copying it; the same errors as LineReader's.
std::string read_whole_file(const std::filesystem::path& path, Links links = Links::follow);

// Opens the regular file `path` for `access` (O_WRONLY, O_RDWR, with O_APPEND...) without
// following a link, making it when missing: the file is made afresh (never a file that a link
// names), and whatever the umask its group may read and write it, so that every operator of an
// installation shared by a group can use it. Error 64 for anything but a regular file.
FileDescriptor open_or_create(const std::filesystem::path& path, int access);

// Replaces `path` with `contents` safely: a temporary file in the same directory, written whole,
// flushed to disk, renamed over the target, and the directory flushed. On any failure the
// temporary file is removed, the old file is left whole and the file error is raised. The new
// file keeps the old one's permissions and, where this user may give it, its group, so that the
// others of a shared installation can still use it; a file that did not exist gets
// `new_file_mode` (less the umask). Error 64 when `path` is a directory.
void replace_file(const std::filesystem::path& path, std::string_view contents,
                  mode_t new_file_mode = 0666);

// The same for a file that the other operators of a shared installation must read, replace and
// remove: whatever the umask, the group may read and write it, as open_or_create makes files.
void write_shared_file(const std::filesystem::path& path, std::string_view contents);

// The same in two steps, for a replacement that must wait for another write: the new file is
// written and flushed beside the old one when the object is made, and put in place by
// put_in_place(). Dropped without it, it leaves the old file as it was.
class TemporaryFile;
class FileReplacement {
  public:
    FileReplacement(const std::filesystem::path& path, std::string_view contents,
                    mode_t new_file_mode = 0666);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void put_in_place();
    // Whether the new file took the old one's place (its directory may not be flushed yet).
    bool in_place() const;

  private:
    std::filesystem::path path_;
    std::unique_ptr<TemporaryFile> temporary_;
};

// Removes what replacements of `path` that were killed half-way left beside it. Call it only
// under the directory's lock, which every replacement of that file takes.
void remove_leftover_replacements(const std::filesystem::path& path);

// Appends `line` and CR LF to the file, opened or made as open_or_create does: the whole line in
// one write, then flushed to disk. A write that fails half-way is taken back, so the file holds
// whole lines; and a file whose last line was torn (by a crash or a power cut: it does not end in
// a line end) is first cut back to its last whole line, so that the new line is never glued to a
// part of another.
void append_line(const std::filesystem::path& path, std::string_view line);

// Appends `line` and CR LF to a file of records whose first line is `header`, as append_line
// does: one write, flushed to disk. A file missing or empty gets the header first, in the same
// write. A last line without its line end is what a crash in the middle of a write left: it is
// no record, and it is cut off first, so that it is never glued to the new line. Call it under
// the directory's lock, as every writer of the file does.
void append_record(const std::filesystem::path& path, std::string_view header,
                   std::string_view line);
// Makes such a file with its header alone when it is missing or empty (a torn last line cut off
// as above); records already there stay as they are.
void make_record_file(const std::filesystem::path& path, std::string_view header);

// Cuts a last line that has no line end (a torn one) off the file, if it exists.
void cut_torn_last_line(const std::filesystem::path& path);
// The size of the regular file `path`, 0 when it does not exist; error 64 for anything else.
off_t regular_file_size(const std::filesystem::path& path);
// Up to `count` bytes of the regular file `path` from `offset` on (fewer at its end).
std::string read_file_part(const std::filesystem::path& path, off_t offset, std::size_t count);
// Cuts the regular file `path` back to its first `size` bytes and flushes it to disk.
void cut_file(const std::filesystem::path& path, off_t size);
// Removes `path`; one already gone is no failure.
void remove_file(const std::filesystem::path& path);

// The steps that change a data file on disk, and the tries of the installation's lock. After each
// one, done or failed, a test may stop the process there, or make the step fail as a disk or a
// file server may fail it late (an fsync or a close that reports EIO or EDQUOT for a write
// already taken), or as a file system without locks refuses one (ENOLCK).
enum class FileStep { write, sync, close, rename, cut, remove, lock };
// Sees a step just done on `path` with the errno it ended with (0: it went well) and returns the
// errno it ends with instead.
using FileStepCheck = int (*)(FileStep step, const std::filesystem::path& path, int error);
// For tests: every step goes through `check` from now on (none: as they went).
void check_file_steps(FileStepCheck check);

// The installation's lock, which keeps two stations that share an installation directory (and
// the tools and commands run on it) from rewriting a file or appending a line at the same time:
// an exclusive lock on the whole of the directory's lock file, held from try_to_take() or take()
// until the object goes away. Hold it around one step that writes, never across a wait for the
// operator or the reader. The lock file is opened or made as open_or_create does, and must be
// writable (an exclusive lock takes a descriptor open for writing).
//
// The lock is a POSIX lock of the open file description (F_OFD_SETLK). A Linux NFS client carries
// it to the server, where it conflicts with the POSIX locks that nfsd takes there for the other
// clients, whatever they asked for; so a station or a tool on the server's own directory and one
// on any client exclude each other. A flock alone would not do: on Linux a flock and a POSIX lock
// never exclude each other, and the server's nfsd turns its clients' locks into POSIX locks.
//
// Once the POSIX lock is held, the same descriptor takes a flock as well, for the scripts of older
// installations that still run `flock .cardstation.lock COMMAND`, and for stations of the version
// before this one during an upgrade: on one PC, they and we keep each other out. On an NFS client
// the kernel sends a flock to the server as a POSIX lock on the whole file whose owner is the open
// file description, the owner of our POSIX lock too: the server sees one owner asking twice, which
// never waits. A flock taken through a second descriptor of the lock file would have another
// owner there, and wait for ever for our own POSIX lock.
class DirectoryLock {
  public:
    static constexpr std::string_view lock_file_name = ".cardstation.lock";
    // Opens the lock file of `directory` and takes the lock, waiting as long as it takes: for a
    // tool, which has no keyboard to watch.
    explicit DirectoryLock(const std::filesystem::path& directory);
    // Opens it without taking it, for a caller that tries again and again (try_to_take) while it
    // watches the keyboard.
    static DirectoryLock untaken(const std::filesystem::path& directory);

    // One try that never waits: true when this object holds the lock now. Error 57 when the file
    // system gives no locks (ENOLCK), its system log line naming the cause and the fix.
    bool try_to_take();
    // Takes it, waiting as long as it takes.
    void take();
    bool held() const { return held_; }
    // What holds the lock now, in words for the system log, as far as the system tells.
    std::string holder() const;
    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path path() const { return directory_ / lock_file_name; }

  private:
    struct Open {};
    DirectoryLock(const std::filesystem::path& directory, Open);

    std::filesystem::path directory_;
    FileDescriptor file_;
    bool posix_lock_held_ = false;
    bool held_ = false;
};

// The directory a data file is in ("." for a bare name).
std::filesystem::path directory_of(const std::filesystem::path& path);

}  // namespace station
