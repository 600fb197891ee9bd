// The least time each card operation can take against cardreader-sim as bench/run drives it, from
// the key that starts it to the screen that ends it: the bytes on the wire at 1200 baud 8N2, the
// reader's own delays (its automatic slot puts the card in and takes it out) and the waits and
// tones the station's path holds. Printed one a line, "name seconds", for bench/run; the first
// line is the echo delay the simulator is to run with.
//
// The simulator stands in for the wire: a pseudo-terminal carries a byte at once, so it echoes a
// command two byte times after it came (the command's time on the wire and the echo's), and once
// a card is in it sends "C" and then the answer one byte every byte time.
#include <algorithm>
#include <cstdio>

#include "console/platform.h"
#include "reader/protocol.h"
#include "sim/card_reader.h"

int main() {
    using namespace station;
    const ReaderOptions reader;  // bench/run leaves the simulator's delays as they are
    const double byte = protocol::byte_seconds;
    const double echoed = 2 * byte;  // a command and its echo
    const double write_sequence = double(1 + protocol::block_length + 1) * echoed;
    // The card goes in after the echo of the command that waits for it, and comes out after the
    // reader's answer; "C" goes out as it goes in, "I" as it comes out.
    auto card_path = [&](double commands, std::size_t answer_length) {
        return commands + reader.card_in_delay + double(answer_length) * byte +
               reader.card_out_delay;
    };
    // The alarm's three notes of a tick each are waited out, one after the other; the silent
    // tick that ends it stops by itself.
    const double alarm = 3 * Platform::seconds_per_tick;
    // A refused card: the station waits out its time limit for the rest of the answer, shows the
    // warning with the alarm and waits for the card, which the reader takes out after "FE".
    const double refused =
        write_sequence + reader.card_in_delay +
        std::max(protocol::bytes_time_limit + alarm,
                 double(protocol::code_refused.size()) * byte + reader.refused_card_out_delay);

    std::printf("echo_delay %.6f\n", echoed);
    std::printf("write_sequence %.6f\n", write_sequence);
    std::printf("read %.6f\n", card_path(echoed, protocol::read_answer_length));
    std::printf("recharge %.6f\n", card_path(echoed, protocol::recharge_result_length));
    // The erase takes less of the reply, but the card comes out after all of it.
    std::printf("program %.6f\n", card_path(write_sequence, protocol::programming_reply_length));
    std::printf("erase %.6f\n", card_path(write_sequence, protocol::programming_reply_length));
    std::printf("refused %.6f\n", refused);
}
