#include "reader/exchange.h"

#include "base/cp850.h"
#include "console/keys.h"
#include "console/platform.h"
#include "reader/protocol.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/toolkit.h"

namespace station {

namespace {

// The reader's time limits are elapsed time on the monotonic clock: midnight, a step of the wall
// clock or a wall clock that stands still neither ends a wait early nor makes it endless.
double seconds_since(Platform& platform, double start) {
    return platform.monotonic_seconds() - start;
}

// Waits until something may have changed or `limit` seconds since `start` have gone by.
void wait_a_while(Platform& platform, double start, double limit) {
    const double left = limit - seconds_since(platform, start);
    // Just past the limit, so that the next look finds "more than the limit" gone by.
    platform.wait(left > 0 ? left + 0.001 : 0.001);
}

bool time_is_up(Platform& platform, double start, double limit) {
    return seconds_since(platform, start) > limit;
}

}  // namespace

ReaderAnswer send_command(ReaderLink& link, char command) {
    Platform& platform = link.ui.platform;
    link.line.write(std::string(1, command));
    clear_work_area(link.ui);
    show_notice(link.ui, layout::notice_row, " ATTENTE REPONSE DU LECTEUR "_cp);
    const double start = platform.monotonic_seconds();
    for (;;) {
        if (link.line.waiting() > 0)
            return link.line.read(1)[0] == command ? ReaderAnswer::OUI : ReaderAnswer::NON;
        if (platform.read_key_now() == key::esc) return ReaderAnswer::ESC;
        if (time_is_up(platform, start, protocol::echo_time_limit)) return ReaderAnswer::NON;
        wait_a_while(platform, start, protocol::echo_time_limit);
    }
}

ReaderAnswer wait_reader_bytes(ReaderLink& link, std::size_t count) {
    Platform& platform = link.ui.platform;
    const double start = platform.monotonic_seconds();
    for (;;) {
        if (link.line.waiting() >= count) return ReaderAnswer::OUI;
        if (platform.read_key_now() == key::esc) return ReaderAnswer::ESC;
        // A second key waiting at once (two keys pressed together) is thrown away with a beep.
        if (!platform.read_key_now().empty()) platform.beep();
        if (time_is_up(platform, start, protocol::bytes_time_limit)) return ReaderAnswer::NON;
        wait_a_while(platform, start, protocol::bytes_time_limit);
    }
}

void flush_reader_input(ReaderLink& link) {
    while (std::size_t count = link.line.waiting()) link.line.read(count);
}

}  // namespace station
