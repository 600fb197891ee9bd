// What the station's programs say about their command line, in one form for all three: the line
// of --version, and for a command line they cannot use the complaint, the usage and where the
// help is, for standard error and exit status 2.
#pragma once

#include <string>
#include <string_view>

namespace station {

// "PROGRAM VERSION" and a line end.
std::string version_text(std::string_view program);

// The usage in `help`: its first line and the lines that go on from it, which start with a blank.
std::string_view usage_of(std::string_view help);

// "PROGRAM: COMPLAINT", the usage of `help`, and "Try 'PROGRAM --help'.", each on a line.
std::string bad_usage_text(std::string_view program, std::string_view complaint,
                           std::string_view help);

}  // namespace station
