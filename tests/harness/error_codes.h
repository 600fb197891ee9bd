// The station error a piece of code raises, also when it runs in a child process as an
// unprivileged user: the tests run as root in CI, and root passes every permission check, so
// refused access could not be tried otherwise.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "console/errors.h"

namespace station::testing {

// The error code that `body` raised, or 0 when it raised none.
inline int raised_code(const std::function<void()>& body) {
    try {
        body();
    } catch (const StationError& failure) {
        return failure.code;
    }
    return 0;
}

// Like raised_code, but in a child process that runs as the user "nobody" when the tests run as
// root. Its files and directories must be reachable by that user.
inline int raised_code_unprivileged(const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(255);
        int code = 254;
        try {
            code = raised_code(body);
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 253;
}

}  // namespace station::testing
