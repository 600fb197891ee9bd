// CARTES.DAT, the site file: six CR LF lines in the installation directory, the next card number,
// the last unit duration and the four lines of the scrambled access code. The station reads it at
// start-up and rewrites lines 1 and 2 after each validated programming form; lines 3-6 are written
// only when the station is installed (cardstation-setup) and are copied back byte for byte.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "console/clock.h"
#include "files/site_lock.h"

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

// Start-up's read: the site file under the installation's lock, once settled (see
// take_site_lock), or nothing when the operator gave up the wait with Esc. A station that may not
// write the directory (a read-only disk) reads it as it is: it could settle nothing.
std::optional<SiteFile> read_settled_site_file(Ui& ui);

// The 4-character access code stored in lines 3-6. Each line holds `access_code_offset` minus a
// character's code; the value is rounded to the nearest whole number (halves to even). Error 5
// when a character code falls outside 0-255, error 6 when a value is too large to convert.
std::string decode_access_code(const SiteFile& site);
// Lines 3-6 for a 4-character access code (padded with blanks by the caller).
std::array<std::string, 4> encode_access_code(std::string_view code);

// What this station knows of the site file between two validations.
struct SiteFileState {
    // Line 1, the next card's number, as this station last read or wrote it: a change there is
    // another station's, on an installation several share.
    std::string number_seen;
};

// What one validation of the programming form records.
struct ValidationNumbers {
    std::string card_number;  // the number the card gets
    std::string logged;       // the log line's number: the one after the card's
    std::string next_number;  // line 1 of the site file now: the number the next card gets
    ClockReading time{};      // when it was logged: what else records it (the ledger) has the same
};

// Decides a validation's numbers from line 1 of the site file as it stands under the lock.
// `number_seen` is line 1 as this station last read or wrote it, `form_number` the form's number.
// While no other station has moved line 1 since, the form's number is the card's, as always, and
// line 1 gets the number after it. When another station sharing the installation has, a form
// still showing the number this station put there takes the site's number instead, so that no
// number is given twice; a number the operator typed stays the card's, but line 1 never goes back
// behind a number another station has given.
ValidationNumbers numbers_of_validation(std::string_view site_number, std::string_view number_seen,
                                        std::string_view form_number);

// Records a validated programming form under the installation's lock, the site files' one
// transaction, and returns the numbers it recorded: line 1 of the site file gets the
// numbers_of_validation of `form_number`, line 2 `duration_text`, and the log the line of both;
// `state` then holds the new line 1. What else records the validation (the ledger) is written
// by the caller while `lock` is still held, with the returned clock reading. Every validation is
// logged before its card is written, and the two files agree whatever stops it (a kill, a power
// cut, a write that fails late): see settle_site_files. A log that cannot be written (full disk,
// file too large, refused) leaves the site file as it was and raises its error, and a number is
// never used up without its line.
ValidationNumbers record_validation(const SiteLock& lock, Platform& platform, SiteFileState& state,
                                    std::string_view form_number, std::string_view duration_text);

// The file beside the site files that holds a validation while it is recorded.
inline constexpr std::string_view pending_validation_name = ".cardstation.validation";

// Makes the site files of `directory` agree again after a validation that stopped half-way:
// completes it when its log line is whole in MEM.DAT, else takes back the part of its line and
// leaves CARTES.DAT as it was. Call it only under the installation's lock: a SiteLock does.
void settle_site_files(const std::filesystem::path& directory);

}  // namespace station
