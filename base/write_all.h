// Writing a whole text to a descriptor: the files, the terminal and the prompt of the setup tool.
#pragma once

#include <string_view>

namespace station {

// Writes all of `bytes` to `fd`: again after a signal, and on a descriptor that takes nothing now
// (EAGAIN) once it takes more. Returns 0 when everything went, else the error that stopped it:
// ENOSPC for a write that took nothing, EAGAIN for a descriptor that took nothing for a second.
// What is left unwritten then is the caller's to judge.
int write_all(int fd, std::string_view bytes);

}  // namespace station
