#include "report/record_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace station {

namespace {

constexpr std::size_t buffer_size = 1024 * 1024;

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& why) {
    throw ReportFileError(path.string() + ": " + why);
}

}  // namespace

RecordReader::RecordReader(const std::filesystem::path& path, Quoting quoting)
    : path_(path), quoting_(quoting) {
    // Not blocked by a pipe that nobody writes, which is refused below.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        if (errno == ENOENT) {
            missing_ = true;
            end_of_file_ = true;
            return;
        }
        fail(path, std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) fail(path, std::strerror(errno));
    if (!S_ISREG(status.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        fail(path, "not a regular file");
    }
    buffer_.resize(buffer_size);
}

RecordReader::~RecordReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool RecordReader::fill() {
    if (end_of_file_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) {
            end_of_file_ = true;
            return false;
        }
        if (errno != EINTR) fail(path_, std::strerror(errno));
    }
}

std::size_t RecordReader::find_record_end() {
    const char* const data = buffer_.data() + begin_;
    const std::size_t size = end_ - begin_;
    // Nothing new to look at (an empty file's buffer may be no memory at all, which memchr
    // may not be given even for no bytes).
    if (scanned_ >= size) return std::string_view::npos;
    if (quoting_ == Quoting::none) {
        const void* const found = std::memchr(data + scanned_, '\n', size - scanned_);
        if (found) return static_cast<const char*>(found) - data;
        scanned_ = size;
        return std::string_view::npos;
    }
    for (std::size_t i = scanned_; i < size; ++i) {
        const char c = data[i];
        if (c == '"') {
            in_quotes_ = !in_quotes_;
        } else if (c == '\n') {
            if (!in_quotes_) return i;
            ++lines_in_record_;
        }
    }
    scanned_ = size;
    return std::string_view::npos;
}

// Drops the rest of an overlong record up to its line's end, quotes or not: a stray quote must
// not swallow the lines after it.
void RecordReader::skip_to_line_end() {
    ++overlong_;
    for (;;) {
        const void* found = std::memchr(buffer_.data() + begin_, '\n', end_ - begin_);
        if (found) {
            begin_ = static_cast<const char*>(found) - buffer_.data() + 1;
            ++line_;
            break;
        }
        begin_ = end_;
        if (!fill()) break;
    }
    scanned_ = 0;
    in_quotes_ = false;
    lines_in_record_ = 0;
}

// Moves past the record at begin_, whose line feed is at `found`.
void RecordReader::pass_record(std::size_t found) {
    line_ += 1 + lines_in_record_;
    begin_ += found + 1;
    scanned_ = 0;
    in_quotes_ = false;
    lines_in_record_ = 0;
}

bool RecordReader::next(RawRecord& record) {
    for (;;) {
        const std::size_t found = find_record_end();
        if (found != std::string_view::npos && found > longest_record) {
            ++overlong_;
            pass_record(found);
        } else if (found != std::string_view::npos) {
            const char* const data = buffer_.data() + begin_;
            const std::size_t length = found > 0 && data[found - 1] == '\r' ? found - 1 : found;
            record.text = std::string_view(data, length);
            record.line = line_;
            pass_record(found);
            return true;
        } else if (end_ - begin_ > longest_record) {
            skip_to_line_end();
        } else if (!fill()) {
            // What is left has no line end: a line a writer was cut short in.
            if (end_ > begin_) torn_ = true;
            begin_ = end_;
            return false;
        }
    }
}

}  // namespace station
