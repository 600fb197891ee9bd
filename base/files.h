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

  private:
    std::filesystem::path path_;
    std::unique_ptr<TemporaryFile> temporary_;
};

// Removes what replacements of `path` that were killed half-way left beside it. Call it only
// under the directory's lock, which every replacement of that file takes.
void remove_leftover_replacements(const std::filesystem::path& path);

// Appends `line` and CR LF to the file, opened or made as open_or_create does: the whole line in
// one write, then flushed to disk. A write that fails half-way is taken back, so the file holds
// whole lines.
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

// Keeps two stations that share an installation directory from rewriting a file or appending a
// line at the same time: an exclusive lock on the directory's lock file, held while the object
// lives. Hold it around one rewrite or one append, never across a wait. It is not reentrant: a
// second lock on the same directory in the same process would wait for ever. The lock file is
// opened or made as open_or_create does.
class DirectoryLock {
  public:
    static constexpr std::string_view lock_file_name = ".cardstation.lock";
    explicit DirectoryLock(const std::filesystem::path& directory);

  private:
    FileDescriptor file_;
};

// The directory a data file is in ("." for a bare name).
std::filesystem::path directory_of(const std::filesystem::path& path);

}  // namespace station
