// The station's one error trap. Every failure is an error code thrown with raise_error; the
// top-level sequences run each of their steps through run_step, which shows the code's box and
// then goes on with the next step (code 5), ends the program (code 9) or restarts it (any other).
#pragma once

#include <functional>
#include <string>

#include "app/station.h"

namespace station {

// Thrown by the trap to start the station again from the access code, with all state new.
struct Restart {};

// The text of the box for `code`.
std::string error_message(int code);

// Shows the box for `code`, waits for a key, then continues (returns), ends or restarts.
void error_trap(Station& station, int code);

// One step of a top-level sequence, under the trap.
void run_step(Station& station, const std::function<void()>& step);

}  // namespace station
