#include "files/site_file.h"

#include "base/errors.h"
#include "base/files.h"
#include "base/numbers.h"
#include "console/platform.h"
#include "files/programming_log.h"
#include "files/site_settings.h"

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
                                        std::string_view form_number,
                                        const NumberAfter& number_after) {
    const bool moved_by_another_station = site_number != number_seen;
    const bool typed = form_number != number_seen;
    if (moved_by_another_station && !typed) {
        const std::string after_site = number_after(site_number);
        return {std::string(site_number), after_site, after_site};
    }
    const std::string after_form = number_after(form_number);
    // A typed number takes the counter no further back than the other stations left it.
    const bool behind =
        moved_by_another_station && decimal_value(after_form) < decimal_value(site_number);
    return {std::string(form_number), after_form, behind ? std::string(site_number) : after_form};
}

ValidationNumbers record_validation(Platform& platform, std::string_view number_seen,
                                    std::string_view form_number, std::string_view duration_text,
                                    const NumberAfter& number_after,
                                    const ValidationRecorder& record_also) {
    const std::filesystem::path site_path = platform.file_path(site_file_name);
    const DirectoryLock lock(directory_of(site_path));
    remove_leftover_replacements(site_path);
    SiteFile site = read_site_file(site_path);
    const ValidationNumbers numbers =
        numbers_of_validation(site.next_card_number(), number_seen, form_number, number_after);
    site.set_number_and_duration(numbers.next_number, duration_text);
    FileReplacement new_site_file(site_path, site_file_text(site));
    const ClockReading now = platform.wall_clock();
    append_programming_log(platform, now, numbers.logged, duration_text);
    new_site_file.put_in_place();
    if (record_also) record_also(numbers, now);
    return numbers;
}

}  // namespace station
