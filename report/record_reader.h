// The report's files read one record at a time through a buffer of fixed size, never whole: a
// ledger of years is hundreds of megabytes. A record ends with a line feed (after a carriage
// return, which is dropped); in a CSV file a line feed between double quotes belongs to the
// record. A record longer than any the station writes is skipped to its line's end and counted,
// never grown without bound; a last line without its line end is torn (a writer cut short) and
// is no record.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace station {

// A file of the report that could not be read; the message names it and says why.
class ReportFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Quoting { none, csv };

struct RawRecord {
    std::string_view text;  // without its line end; valid until the next call
    std::size_t line = 0;   // the file's line the record starts on, from 1
};

class RecordReader {
  public:
    static constexpr std::size_t longest_record = 64 * 1024;

    // A missing file reads as empty (missing() says so); any other failure to open it, or
    // anything but a regular file, is a ReportFileError.
    RecordReader(const std::filesystem::path& path, Quoting quoting);
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // The next whole record; false at the end of the file.
    bool next(RawRecord& record);

    bool missing() const { return missing_; }
    // Counted as the file is read.
    std::size_t overlong_records() const { return overlong_; }
    bool torn_last_line() const { return torn_; }

  private:
    bool fill();  // reads more after what the buffer holds; false at the end of the file
    // Where the record starting at begin_ ends (its line feed) in the buffer, or npos.
    std::size_t find_record_end();
    void skip_to_line_end();
    void pass_record(std::size_t found);

    std::filesystem::path path_;
    int fd_ = -1;
    bool missing_ = false;
    Quoting quoting_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;  // the bytes not yet taken
    std::size_t scanned_ = 0;          // of the record at begin_, the bytes already scanned
    bool in_quotes_ = false;           // at scanned_
    std::size_t lines_in_record_ = 0;  // line feeds inside quotes before scanned_
    std::size_t line_ = 1;
    bool end_of_file_ = false;
    std::size_t overlong_ = 0;
    bool torn_ = false;
};

}  // namespace station
