#include "base/errors.h"

namespace station {

std::string_view error_meaning(int code) {
    switch (code) {
        case error::month_past_end:
            return "month past the end of the month names";
        case error::illegal_function_call:
            return "argument out of range";
        case error::overflow:
            return "number too large";
        case error::subscript_out_of_range:
            return "list index out of range";
        case error::out_of_string_space:
            return "out of text space";
        case error::line_buffer_overflow:
            return "line too long";
        case error::device_timeout:
            return "reader line timed out";
        case error::bad_file_number:
            return "file or line not open";
        case error::file_not_found:
            return "file not found";
        case error::file_already_open:
            return "already in use";
        case error::device_io_error:
            return "input/output error";
        case error::input_past_end:
            return "read past the end of a file";
        case error::bad_file_name:
            return "not a regular file, or not a usable name";
        case error::communication_buffer_overflow:
            return "reader line receive buffer overflowed";
        case error::path_access_error:
            return "access refused";
        case error::disk_full:
            return "disk full";
        case error::too_many_files:
            return "too many open files";
        case error::path_not_found:
            return "a part of the path is not a directory";
        default:
            return "error";
    }
}

}  // namespace station
