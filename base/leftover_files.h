// Files a program makes that must not outlive it, such as a serial port's lock file. Their owner
// removes them on its way out; a signal handler that ends the program at once (a crash, or an
// ending signal the program could not act on in time) removes them with remove_leftover_files().
#pragma once

#include <string_view>

namespace station {

// Notes `path` for remove_leftover_files(). Gives the slot to forget it by, or -1 when the table
// is full or the path too long (its owner alone removes it then).
int note_leftover_file(std::string_view path) noexcept;
// Takes the file of `slot` (-1: none) out of the table, without removing it.
void forget_leftover_file(int slot) noexcept;
// Removes every noted file at once; only calls that are safe in a signal handler, which may run
// between any two instructions of the program.
void remove_leftover_files() noexcept;

}  // namespace station
