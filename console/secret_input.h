// Typing a secret on a terminal: the characters are not echoed, and the terminal gets its
// settings back however the reading ends (Enter, end of input, or an interrupt).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace station {

// Shows `prompt` on `prompt_fd` and reads one line from the terminal `terminal_fd` with echo
// off. The line comes without its line end; nothing at the end of input. A descriptor that is no
// terminal is read the same way, without changing anything.
std::optional<std::string> read_secret_line(int terminal_fd, int prompt_fd,
                                            std::string_view prompt);

}  // namespace station
