// The station's one error trap. Every failure is an error code thrown with raise_error; the
// top-level sequences run each of their steps through run_step, which shows the code's box and
// then goes on with the next step (code 5), ends the program (code 9) or restarts it (any other).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "app/station.h"
#include "base/errors.h"

namespace station {

// Thrown by the trap to start the station again from the access code, with all state new.
struct Restart {};

// The text of the box for `code`.
std::string error_message(int code);

// The failure as one line for the system log: the code and what it means, the file or device, the
// system's own words for the errno and a hint where the raising point gave them.
std::string error_log_line(const StationError& failure);

// Logs the failure, shows the box for its code, waits for a key, then continues (returns), ends
// or restarts.
void error_trap(Station& station, const StationError& failure);

// One step of a top-level sequence, under the trap.
void run_step(Station& station, const std::function<void()>& step);
// The steps one after the other, each under the trap. They are separate steps because an error
// the trap goes on from (code 5) ends only the step it came from: the sequence goes on with the
// next one, where one step for all would skip the rest.
void run_steps(Station& station, std::initializer_list<std::function<void()>> steps);

}  // namespace station
