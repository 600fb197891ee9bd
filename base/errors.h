// The station's one way of failing: an error code thrown up to the trap of the top-level sequence,
// and the way of ending the program, thrown up to main.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace station {

// Error codes the platform layers raise; the trap knows their messages and outcomes.
namespace error {
inline constexpr int month_past_end = 4;
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int subscript_out_of_range = 9;
inline constexpr int out_of_string_space = 14;
inline constexpr int line_buffer_overflow = 23;
inline constexpr int device_timeout = 24;
inline constexpr int bad_file_number = 52;
inline constexpr int file_not_found = 53;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int input_past_end = 62;
inline constexpr int bad_file_name = 64;
inline constexpr int communication_buffer_overflow = 69;
inline constexpr int path_access_error = 75;
// Further file failures; the trap shows them with its general message.
inline constexpr int disk_full = 61;
inline constexpr int too_many_files = 67;
inline constexpr int path_not_found = 76;
}  // namespace error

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
