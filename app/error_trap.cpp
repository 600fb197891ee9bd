#include "app/error_trap.h"

#include <cstring>

#include "base/errors.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/tones.h"
#include "ui/toolkit.h"

namespace station {

namespace {

void show_error_message(Station& station, const ErrorCode& row, int code) {
    Ui& ui = station.ui;
    ui.screen.set_colours(colour::grey, colour::blue);
    ui.screen.reset_scroll_band();
    clear_work_area(ui);
    alarm_tone(station.platform);
    if (row.closes_reader_line) station.reader.line.close();
    show_framed_message(ui, layout::notice_row, 0, {error_message(code)}, white_on_red);
    wait_key(ui);
}

}  // namespace

std::string error_log_line(const StationError& failure) {
    std::string line = "error " + std::to_string(failure.code) + " (" +
                       std::string(error_meaning(failure.code)) + ")";
    if (!failure.subject.empty()) line += ": " + failure.subject;
    if (failure.system_error != 0) line += std::string(": ") + std::strerror(failure.system_error);
    if (!failure.hint.empty()) line += "; " + failure.hint;
    return line;
}

std::string error_message(int code) {
    const ErrorCode& row = error_code(code);
    std::string text(row.box);
    if (row.box_shows_number) text += ' ' + std::to_string(code) + ' ';
    return text;
}

void error_trap(Station& station, const StationError& failure) {
    const ErrorCode& row = error_code(failure.code);
    station.platform.log_error(error_log_line(failure));
    show_error_message(station, row, failure.code);
    switch (row.then) {
        case AfterError::go_on:
            return;
        case AfterError::end:
            leave_station(station.platform);
        case AfterError::restart:
            station.ui.screen.set_colours(colour::grey, colour::blue);
            station.ui.screen.clear_screen();
            throw Restart{};
    }
}

void run_step(Station& station, const std::function<void()>& step) {
    try {
        step();
    } catch (const StationError& failure) {
        error_trap(station, failure);
    }
}

void run_steps(Station& station, std::initializer_list<std::function<void()>> steps) {
    for (const std::function<void()>& step : steps) run_step(station, step);
}

}  // namespace station
