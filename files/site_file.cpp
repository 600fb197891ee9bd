#include "files/site_file.h"

#include <optional>
#include <vector>

#include "base/errors.h"
#include "base/files.h"
#include "base/numbers.h"
#include "console/platform.h"
#include "files/programming_log.h"
#include "files/site_settings.h"
#include "ui/ui.h"

namespace station {

std::string SiteFile::item(int number) const {
    const std::string& line = lines.at(static_cast<std::size_t>(number - 1));
    const std::size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : line.substr(start);
}

void SiteFile::set_number_and_duration(std::string_view number_text,
                                       std::string_view duration_text) {
    lines[0] = number_text;
    lines[1] = duration_text;
}

SiteFile read_site_file(Platform& platform) {
    return read_site_file(platform.file_path(site_file_name));
}

SiteFile read_site_file(const std::filesystem::path& path) {
    // The file is rewritten by renaming a new one over it: a link in its place is refused.
    LineReader reader(path, Links::refuse);
    SiteFile site;
    for (std::string& line : site.lines) {
        LinePiece piece = reader.read_line_piece(longest_site_file_line);
        if (!piece.line_ended)
            raise_error(error::line_buffer_overflow, path.string(), 0,
                        "a line of the site file is longer than " +
                            std::to_string(longest_site_file_line) + " bytes");
        line = std::move(piece.text);
    }
    return site;
}

std::optional<SiteFile> read_settled_site_file(Ui& ui) {
    std::optional<SiteLock> lock;
    try {
        lock = take_site_lock(ui);
        if (!lock) return std::nullopt;
    } catch (const StationError& failure) {
        if (failure.code != error::path_access_error) throw;
    }
    return read_site_file(ui.platform);
}

std::string site_file_text(const SiteFile& site) {
    std::string text;
    for (const std::string& line : site.lines) {
        text += line;
        text += line_end;
    }
    return text;
}

std::string decode_access_code(const SiteFile& site) {
    std::string code;
    for (int item = 3; item <= 6; ++item) {
        const double value = settings::access_code_offset - decimal_value(site.item(item));
        const int character = to_whole_number(value);
        if (character < 0 || character > 255) raise_error(error::illegal_function_call);
        code += static_cast<char>(character);
    }
    return code;
}

std::array<std::string, 4> encode_access_code(std::string_view code) {
    std::array<std::string, 4> lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int character = i < code.size() ? static_cast<unsigned char>(code[i]) : ' ';
        lines[i] = std::to_string(settings::access_code_offset - character);
    }
    return lines;
}

ValidationNumbers numbers_of_validation(std::string_view site_number, std::string_view number_seen,
                                        std::string_view form_number) {
    const bool moved_by_another_station = site_number != number_seen;
    const bool typed = form_number != number_seen;
    if (moved_by_another_station && !typed) {
        const std::string after_site = card_number_after(site_number);
        return {std::string(site_number), after_site, after_site};
    }
    const std::string after_form = card_number_after(form_number);
    // A typed number takes the counter no further back than the other stations left it.
    const bool behind =
        moved_by_another_station && decimal_value(after_form) < decimal_value(site_number);
    return {std::string(form_number), after_form, behind ? std::string(site_number) : after_form};
}

// A validation is recorded in two files that no single write can change together, so it is
// written ahead in a third one, the pending validation, which holds all it will change: the size
// of MEM.DAT before its line, the line, and the whole new site file. The steps, under the lock:
//
//   1. the pending validation is written whole beside the site files (a new file renamed into
//      place) and flushed to disk with its directory;
//   2. the new site file is written beside the old one and flushed;
//   3. the line is appended to MEM.DAT and flushed;
//   4. the new site file is renamed over the old one, and the directory flushed;
//   5. the pending validation is removed.
//
// Whatever stops the station between 1 and 5 (a kill, a power cut, a server that fails a write
// late), the next holder of the lock settles the files from the pending validation before anything
// else: the line whole at the end of MEM.DAT means the validation was logged, and the site file is
// made to follow it (step 4 again); anything less means it never was, and what part of the line
// there is goes (MEM.DAT back to its size before). Either way no number is logged twice, and line 1
// is what the last logged validation left, which may differ from the log's last number when the
// operator typed a number behind those other stations gave (numbers_of_validation): which is why
// the new site file is kept whole rather than worked out again from the log. The line is the
// record: the site file changes only once it is on disk, so no card is given a number the log
// never had. A failure that the station sees itself takes the validation back at once where it
// can, since the operator is shown an error and no card is written: until the site file is
// renamed, MEM.DAT is cut back and the pending validation removed; after, the files agree and the
// pending validation waits for the next lock, which only makes sure of it.
namespace {

struct PendingValidation {
    off_t log_size = 0;    // MEM.DAT's size before the line
    std::string log_line;  // without its line end
    SiteFile site;         // the site file once the validation is recorded
};

// Its lines: the size in decimal, the log line, the six lines of the site file; CR LF after each.
std::string pending_validation_text(const PendingValidation& pending) {
    return std::to_string(pending.log_size) + std::string(line_end) + pending.log_line +
           std::string(line_end) + site_file_text(pending.site);
}

[[noreturn]] void raise_damaged(const std::filesystem::path& path) {
    raise_error(error::device_io_error, path.string(), 0,
                "the record of a validation under way is damaged: compare MEM.DAT and "
                "CARTES.DAT, mend them, then remove it");
}

std::optional<PendingValidation> read_pending_validation(const std::filesystem::path& path) {
    std::error_code failure;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, failure))) return {};
    std::vector<std::string> lines;
    try {
        LineReader reader(path, Links::refuse);
        while (!reader.at_end() && lines.size() <= 2 + site_file_lines) {
            LinePiece piece = reader.read_line_piece(longest_site_file_line);
            if (!piece.line_ended) raise_damaged(path);
            lines.push_back(std::move(piece.text));
        }
    } catch (const StationError& error) {
        if (error.code != error::input_past_end) throw;
    }
    const std::string& size = lines.empty() ? std::string() : lines[0];
    if (lines.size() != 2 + site_file_lines || size.empty() || size.size() > 15 ||
        size.find_first_not_of("0123456789") != std::string::npos)
        raise_damaged(path);
    PendingValidation pending{static_cast<off_t>(std::stoll(size)), lines[1], {}};
    std::move(lines.begin() + 2, lines.end(), pending.site.lines.begin());
    return pending;
}

// Completes the validation when its line is whole at the end of the log, else takes back what
// part of it there is. A log shorter than before the line, or longer than with it, was moved
// aside or appended to since by someone who knew nothing of the validation: its fate is no
// longer to be read there, and both files stay as they are.
void settle_pending_validation(const PendingValidation& pending,
                               const std::filesystem::path& directory) {
    const std::filesystem::path log_path = directory / programming_log_name;
    const std::filesystem::path site_path = directory / site_file_name;
    const std::string record = pending.log_line + std::string(line_end);
    const off_t before = pending.log_size;
    const off_t logged = before + static_cast<off_t>(record.size());
    const off_t size = regular_file_size(log_path);
    if (size == logged && read_file_part(log_path, before, record.size()) == record) {
        const std::string site_text = site_file_text(pending.site);
        if (read_whole_file(site_path, Links::refuse) != site_text)
            replace_file(site_path, site_text);
    } else if (size > before && size <= logged) {
        cut_file(log_path, before);
    }
}

// The validation that failed before its site file was in place, taken back: nothing of it stays.
// Where that fails too, the pending validation stays for the next lock to settle.
void take_back(const PendingValidation& pending, const std::filesystem::path& directory) {
    try {
        const std::filesystem::path log_path = directory / programming_log_name;
        if (regular_file_size(log_path) > pending.log_size) cut_file(log_path, pending.log_size);
        remove_file(directory / pending_validation_name);
    } catch (const StationError&) {
        // The failure the operator is shown is the first one.
    }
}

}  // namespace

void settle_site_files(const std::filesystem::path& directory) {
    const std::filesystem::path pending_path = directory / pending_validation_name;
    remove_leftover_replacements(directory / site_file_name);
    remove_leftover_replacements(pending_path);
    if (const std::optional<PendingValidation> pending = read_pending_validation(pending_path)) {
        settle_pending_validation(*pending, directory);
        remove_file(pending_path);
    }
}

ValidationNumbers record_validation(const SiteLock& lock, Platform& platform, SiteFileState& state,
                                    std::string_view form_number, std::string_view duration_text) {
    const std::filesystem::path& directory = lock.directory();
    const std::filesystem::path site_path = directory / site_file_name;
    const std::filesystem::path log_path = directory / programming_log_name;
    SiteFile site = read_site_file(site_path);
    ValidationNumbers numbers =
        numbers_of_validation(site.next_card_number(), state.number_seen, form_number);
    site.set_number_and_duration(numbers.next_number, duration_text);
    // A line torn with no validation under way (by a station of an older version) goes first,
    // so that the size before the line is where the line goes.
    cut_torn_last_line(log_path);
    numbers.time = platform.wall_clock();
    const PendingValidation pending{
        regular_file_size(log_path),
        programming_log_line(numbers.time, numbers.logged, duration_text), site};

    write_shared_file(directory / pending_validation_name, pending_validation_text(pending));
    std::optional<FileReplacement> new_site_file;
    try {
        new_site_file.emplace(site_path, site_file_text(site));
        append_line(log_path, pending.log_line);
        new_site_file->put_in_place();
    } catch (const StationError&) {
        if (!new_site_file || !new_site_file->in_place()) take_back(pending, directory);
        throw;
    }
    remove_file(directory / pending_validation_name);
    state.number_seen = numbers.next_number;
    return numbers;
}

}  // namespace station
