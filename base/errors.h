// The station's one way of failing: an error code thrown up to the trap of the top-level sequence,
// and the way of ending the program, thrown up to main.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace station {

// Every error code of the station, one row a code: its name in the sources and its number; the
// operator's box, its French text (code page 850) and whether the box ends with the number; what
// the trap does after the box (go on with the sequence's next step, restart from the access code,
// end the program) and whether it closes the reader line first; and what the code means, in
// English, for the system log and the tools' messages. Files close themselves as a failed step
// unwinds: the reader line is the one thing the trap may have to close.
// clang-format off
#define STATION_ERROR_CODES(row)                                                                  \
    row(month_past_end, 4, " ERREUR TYPE: "_cp, numbered, restart, line_kept,                    \
        "month past the end of the month names")                                                 \
    row(illegal_function_call, 5, " APPEL de FONCTION INTERDIT: "_cp, numbered, go_on, line_kept, \
        "argument out of range")                                                                 \
    row(overflow, 6, " Dépassement de capacité : "_cp, numbered, restart, line_closed,           \
        "number too large")                                                                      \
    row(subscript_out_of_range, 9, " Indice en dehors des limites: "_cp, numbered, end,          \
        line_closed, "list index out of range")                                                  \
    row(out_of_string_space, 14, " ESPACE POUR CHAINES SATUREE   ERR:"_cp, numbered, restart,    \
        line_kept, "out of text space")                                                          \
    row(line_buffer_overflow, 23, " ERREUR TYPE: "_cp, numbered, restart, line_kept,             \
        "line too long")                                                                         \
    row(device_timeout, 24,                                                                      \
        "METTRE SOUS TENSION LE PROGRAMMATEUR, Vérifier le câble ou les connections"_cp,         \
        unnumbered, restart, line_kept, "reader line timed out")                                 \
    row(bad_file_number, 52, " Nom ou numéro de fichier incorrect: "_cp, numbered, restart,      \
        line_kept, "file or line not open")                                                      \
    row(file_not_found, 53, " FICHIER INTROUVABLE ..."_cp, unnumbered, restart, line_kept,       \
        "file not found")                                                                        \
    row(file_already_open, 55, " FICHIER DEJA OUVERT "_cp, unnumbered, restart, line_closed,     \
        "already in use")                                                                        \
    row(device_io_error, 57, " ERREUR TYPE: "_cp, numbered, restart, line_kept,                  \
        "input/output error")                                                                    \
    row(disk_full, 61, " ERREUR TYPE: "_cp, numbered, restart, line_kept,                        \
        "disk full")                                                                             \
    row(input_past_end, 62, " ERREUR TYPE: "_cp, numbered, restart, line_kept,                   \
        "read past the end of a file")                                                           \
    row(bad_file_name, 64, " NOM DE FICHIER INCORRECT  ERR:"_cp, numbered, restart, line_kept,   \
        "not a regular file, or not a usable name")                                              \
    row(too_many_files, 67, " ERREUR TYPE: "_cp, numbered, restart, line_kept,                   \
        "too many open files")                                                                   \
    row(communication_buffer_overflow, 69,                                                       \
        " Dépassement de capacité TAMPON de COMMUNICATION: "_cp, numbered, restart, line_closed, \
        "reader line receive buffer overflowed")                                                 \
    row(path_access_error, 75, " FICHIER déjà OUVERT    ERR:"_cp, numbered, restart, line_kept,  \
        "access refused")                                                                        \
    row(path_not_found, 76, " ERREUR TYPE: "_cp, numbered, restart, line_kept,                   \
        "a part of the path is not a directory")
// clang-format on

// The codes by name: error::file_not_found is 53.
namespace error {
#define STATION_ERROR_NAME(name, number, ...) inline constexpr int name = number;
STATION_ERROR_CODES(STATION_ERROR_NAME)
#undef STATION_ERROR_NAME
}  // namespace error

// What the trap does once the operator has seen a code's box.
enum class AfterError { go_on, restart, end };

// A row of the table.
struct ErrorCode {
    int number;
    std::string_view box;  // code page 850
    bool box_shows_number;
    AfterError then;
    bool closes_reader_line;
    std::string_view meaning;
};

// The row of `code`; for a code outside the table, the general box, a restart and "error".
const ErrorCode& error_code(int code);

// What a code means, in English, for the system log and the tools' messages; the operator's boxes
// say it in French.
std::string_view error_meaning(int code);

// The code is all the trap acts on and all the operator is told; the rest, where the raising
// point knows it, goes to the system log for whoever mends the installation.
struct StationError {
    explicit StationError(int error_code, std::string concerned = {}, int errno_value = 0,
                          std::string what_to_do = {})
        : code(error_code),
          subject(std::move(concerned)),
          system_error(errno_value),
          hint(std::move(what_to_do)) {}

    int code;
    std::string subject;   // the file or device concerned
    int system_error = 0;  // the errno that caused it
    std::string hint;      // what to do about it
};

// Thrown by end_program; main restores the terminal and exits with `status`.
struct ProgramEnd {
    int status = 0;
};

[[noreturn]] inline void raise_error(int code, std::string subject = {}, int system_error = 0,
                                     std::string hint = {}) {
    throw StationError(code, std::move(subject), system_error, std::move(hint));
}

}  // namespace station
