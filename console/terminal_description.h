// The terminal's description from the terminfo database, for the terminal type TERM names: its
// sequences, numbers and flags. The one place the station reads it.
#pragma once

#include <string>

namespace station::terminfo {

// Loads the description of TERM for the terminal `fd`; false when TERM is unset or unknown.
bool load(int fd);
// Lets it go.
void unload();

// A sequence, or "" when the terminal has none. Padding ("$<5>") is left out: it is for
// terminals of another age.
std::string sequence(const char* name);
// A sequence with its parameters filled in; "" when the terminal has none.
std::string with(const std::string& sequence, int first, int second = 0);
// The sgr sequence for exactly these attributes, the line-drawing set on or off.
std::string attributes(const std::string& sgr, bool reverse, bool blink, bool bold,
                       bool line_drawing);
// A number, -1 when the terminal has none; a flag.
int number(const char* name);
bool flag(const char* name);

}  // namespace station::terminfo
