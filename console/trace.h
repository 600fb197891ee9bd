// An opt-in log of when the terminal platform takes keys in and when it has copied the screen to
// the terminal, for the benchmark (bench/run): CARDSTATION_TRACE=<file> starts it. Each line is an
// event and the wall-clock time in seconds since the epoch: "key 1712345678.123456" when bytes came
// from the keyboard, "drawn 1712345678.123456 320" when a draw of changed rows has returned,
// whatever of them differs having been written, with the number of cells that looked different.
// Only times and counts are written, never what was typed: the access code is typed too.
#pragma once

#include <optional>
#include <string_view>

#include "base/files.h"

namespace station {

class Trace {
  public:
    // Off when `path` is null or empty, or the file cannot be made.
    explicit Trace(const char* path);

    // The event and its time, and the count when there is one.
    void note(std::string_view event, std::optional<int> count = std::nullopt);

  private:
    FileDescriptor file_;
};

}  // namespace station
