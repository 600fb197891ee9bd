// The key texts the station acts on, as read_key_now gives them: one character for an ordinary
// key, or NUL and the PC scan code for an extended key.
#pragma once

#include <string>

namespace station::key {

inline const std::string enter = "\r";
inline const std::string esc = "\x1b";
inline const std::string tab = "\t";
inline const std::string backspace = "\b";
inline const std::string up = std::string("\0H", 2);
inline const std::string down = std::string("\0P", 2);
inline const std::string left = std::string("\0K", 2);
inline const std::string right = std::string("\0M", 2);
inline const std::string del = std::string("\0S", 2);
inline const std::string f1 = std::string("\0;", 2);

}  // namespace station::key
