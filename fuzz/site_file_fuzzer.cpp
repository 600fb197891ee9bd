// CARTES.DAT as the station reads it: any bytes may stand in the file. A file that reads writes
// back to the same bytes when it already has the station's form (six CR LF lines first), and
// always to a form that reads again to the same lines; rewriting lines 1 and 2 with their own
// values leaves the access code lines byte for byte; the access code either decodes to four
// characters that encode and decode again to themselves, or fails with error 5 or 6.
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/errors.h"
#include "base/files.h"
#include "files/site_file.h"
#include "fuzz/fuzz_support.h"

namespace station {
namespace {

// One scratch directory for the whole run, removed at its end.
class ScratchDirectory {
  public:
    ScratchDirectory() {
        std::string pattern = base_directory() + "/site-file-fuzz-XXXXXX";
        require(::mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
        path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    // Each run replaces the file and flushes it to disk: on a disk that costs milliseconds, in
    // memory nothing, so /dev/shm is the default where there is one.
    static std::string base_directory() {
        const char* tmpdir = std::getenv("TMPDIR");
        if (tmpdir && *tmpdir) return tmpdir;
        std::error_code ignored;
        return std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
    }

    std::filesystem::path path_;
};

const std::filesystem::path& site_file_path() {
    static const ScratchDirectory directory;
    static const std::filesystem::path path = directory.path() / site_file_name;
    return path;
}

// Every line ends with CR LF and no Ctrl-Z cuts the file short.
bool has_only_crlf_line_ends(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1a') return false;
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
    }
    return true;
}

void check_access_code(const SiteFile& site) {
    std::string code;
    try {
        code = decode_access_code(site);
    } catch (const StationError& e) {
        require(e.code == error::illegal_function_call || e.code == error::overflow,
                "a bad access code line is error 5 or 6");
        return;
    }
    require(code.size() == 4, "the access code has four characters");
    SiteFile encoded = site;
    const std::array<std::string, 4> code_lines = encode_access_code(code);
    for (std::size_t i = 0; i < code_lines.size(); ++i) encoded.lines[2 + i] = code_lines[i];
    require(decode_access_code(encoded) == code, "an encoded access code decodes to itself");
}

void check(std::string_view bytes) {
    const std::filesystem::path& path = site_file_path();
    replace_file(path, bytes);
    SiteFile site;
    try {
        site = read_site_file(path);
    } catch (const StationError& e) {
        require(e.code == error::input_past_end || e.code == error::line_buffer_overflow,
                "a short site file is error 62, one with an overlong line error 23");
        return;
    }

    const std::string text = site_file_text(site);
    // The last line may lack its line end; the station writes one.
    if (has_only_crlf_line_ends(bytes))
        require((std::string(bytes) + "\r\n").starts_with(text),
                "a site file in the station's form writes back");
    replace_file(path, text);
    require(read_site_file(path).lines == site.lines, "the written form reads to the same lines");

    SiteFile validated = read_site_file(path);
    validated.set_number_and_duration(site.lines[0], site.lines[1]);
    require(site_file_text(validated) == text,
            "a validation keeps the access code lines byte for byte");

    for (int item = 1; item <= 6; ++item) {
        const std::string value = site.item(item);
        require(value.empty() || (value[0] != ' ' && value[0] != '\t'),
                "an item starts after the leading blanks");
    }
    check_access_code(site);
}

}  // namespace
}  // namespace station

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    station::check(station::as_text(data, size));
    return 0;
}
