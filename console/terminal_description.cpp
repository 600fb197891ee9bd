#include "console/terminal_description.h"

#include <cstring>

// Last: term.h defines macros by the names of the capabilities (lines, columns...).
#include <curses.h>
#include <term.h>

namespace station::terminfo {

bool load(int fd) {
    int error = 0;
    return setupterm(nullptr, fd, &error) == OK;
}

void unload() {
    if (cur_term) del_curterm(cur_term);
    cur_term = nullptr;
}

std::string sequence(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    std::string text;
    for (const char* c = value; *c; ++c) {
        if (c[0] == '$' && c[1] == '<') {
            if (const char* close = std::strchr(c, '>')) {
                c = close;
                continue;
            }
        }
        text.push_back(*c);
    }
    return text;
}

std::string with(const std::string& sequence, int first, int second) {
    if (sequence.empty()) return {};
    const char* filled = tiparm(sequence.c_str(), first, second);
    return filled ? std::string(filled) : std::string();
}

std::string attributes(const std::string& sgr, bool reverse, bool blink, bool bold,
                       bool line_drawing) {
    if (sgr.empty()) return {};
    // standout, underline, reverse, blink, dim, bold, invisible, protected, line drawing
    const char* filled = tiparm(sgr.c_str(), 0, 0, reverse, blink, 0, bold, 0, 0, line_drawing);
    return filled ? std::string(filled) : std::string();
}

int number(const char* name) {
    return tigetnum(name);
}

bool flag(const char* name) {
    return tigetflag(name) > 0;
}

}  // namespace station::terminfo
