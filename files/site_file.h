// CARTES.DAT, the site file: six CR LF lines in the installation directory, the next card number,
// the last unit duration and the four lines of the scrambled access code. The station reads it at
// start-up and rewrites lines 1 and 2 after each validated programming form; lines 3-6 are written
// only when the station is installed (cardstation-setup) and are copied back byte for byte.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "console/clock.h"

namespace station {

class Platform;

inline constexpr std::string_view site_file_name = "CARTES.DAT";
inline constexpr std::size_t site_file_lines = 6;

struct SiteFile {
    // The six lines as the file holds them, without their line ends.
    std::array<std::string, site_file_lines> lines;

    // Item `number` (1-6) as the station reads it: the line with its leading blanks skipped.
    std::string item(int number) const;
    std::string next_card_number() const { return item(1); }
    std::string unit_duration() const { return item(2); }
    // A validation's new lines 1 and 2; lines 3-6 stay as they are.
    void set_number_and_duration(std::string_view number_text, std::string_view duration_text);
};

// Far longer than any line the station or the setup tool writes; a longer line is a damaged file,
// which is never taken whole into memory.
inline constexpr std::size_t longest_site_file_line = 4096;

// Reads the six lines of the site file in the current directory. Error 53 when it is missing, 62
// when it has fewer than six lines, 23 when a line is longer than longest_site_file_line, 64
// when it is a link or anything but a regular file, the file error when it cannot be read.
SiteFile read_site_file(Platform& platform);
SiteFile read_site_file(const std::filesystem::path& path);

// The file's bytes: the six lines, each ended by CR LF.
std::string site_file_text(const SiteFile& site);

// The 4-character access code stored in lines 3-6. Each line holds `access_code_offset` minus a
// character's code; the value is rounded to the nearest whole number (halves to even). Error 5
// when a character code falls outside 0-255, error 6 when a value is too large to convert.
std::string decode_access_code(const SiteFile& site);
// Lines 3-6 for a 4-character access code (padded with blanks by the caller).
std::array<std::string, 4> encode_access_code(std::string_view code);

// The number after a card number, as the form advances it.
using NumberAfter = std::function<std::string(std::string_view number_text)>;

// What one validation of the programming form records.
struct ValidationNumbers {
    std::string card_number;  // the number the card gets
    std::string logged;       // the log line's number: the one after the card's
    std::string next_number;  // line 1 of the site file now: the number the next card gets
};

// Decides a validation's numbers from line 1 of the site file as it stands under the lock.
// `number_seen` is line 1 as this station last read or wrote it, `form_number` the form's number.
// While no other station has moved line 1 since, the form's number is the card's, as always, and
// line 1 gets the number after it. When another station sharing the installation has, a form
// still showing the number this station put there takes the site's number instead, so that no
// number is given twice; a number the operator typed stays the card's, but line 1 never goes back
// behind a number another station has given.
ValidationNumbers numbers_of_validation(std::string_view site_number, std::string_view number_seen,
                                        std::string_view form_number,
                                        const NumberAfter& number_after);

// Records a validated programming form, the site file's one transaction, and returns the numbers
// it recorded: line 1 of the site file gets the numbers_of_validation of `form_number`, line 2
// `duration_text`, and the log the line of both. The two files stay in step under the directory's
// lock, held from the site file's read until the new file is in place, so that a second station
// sharing the installation can neither record in between nor give the same number: what
// replacements killed half-way left beside the file is cleared, the new site file is written
// beside the old one, the log line appended, and only then the site file replaced. So a log that
// cannot be written (full disk, file too large, refused) leaves the site file as it was and
// raises its error, and a number is never used up without its line. No wait happens under the
// lock.
// `record_also` writes what else records the validation (the ledger), in the same locked step,
// with the same clock reading as the log line.
using ValidationRecorder =
    std::function<void(const ValidationNumbers& numbers, const ClockReading& time)>;
ValidationNumbers record_validation(Platform& platform, std::string_view number_seen,
                                    std::string_view form_number, std::string_view duration_text,
                                    const NumberAfter& number_after,
                                    const ValidationRecorder& record_also = {});

}  // namespace station
