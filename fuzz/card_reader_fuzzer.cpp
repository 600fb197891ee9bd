// The simulated reader fed any byte stream from the station, mixed with whatever its operator
// does, on a virtual clock. An input is a script: most bytes are station bytes that reach the
// reader at the current time; these letters are the operator's and the clock's instead:
//   w N      let N tenths of a second pass, taking the reader's bytes as they fall due
//   s N ...  the next N bytes, whatever they are, as station bytes
//   i x      insert the chosen card, take it out
//   c N      choose card N modulo 6 (the default deck has 5: 5 is no card and is refused)
//   d u      switch off, switch on
//   f N      fault N modulo 7, on when N >= 128
//   a N, p N automatic slot, wire pacing: on for an odd N
//   n N, b N N noise bytes, a burst of 16 N bytes
// The reader never sends while it is switched off or silent, always says when it next has
// something to do in the future, and a deck it has written into saves and loads back the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sim/card_reader.h"
#include "sim/deck.h"

namespace station {
namespace {

constexpr std::uint16_t reader_code = 0x1234;

class ReaderRun {
  public:
    ReaderRun() : reader_(default_deck(reader_code, 3, 2025), options()) {}

    // Everything due by now goes out first, as the simulator sends it the moment it is due.
    void deliver() {
        take_output_at(now_);
        reader_.take_log();
        if (reader_.take_deck_changed()) {
            const Deck& deck = reader_.deck();
            require(parse_deck(format_deck(deck)) == deck,
                    "a written deck saves and loads back the same");
        }
    }

    void wait(double seconds) {
        const double until = now_ + seconds;
        for (auto next = reader_.next_output_at(); next && *next <= until;
             next = reader_.next_output_at()) {
            require(*next >= now_, "the reader's next time is not in the past");
            now_ = *next;
            take_output_at(now_);
        }
        now_ = until;
        deliver();
    }

    CardReader& reader() { return reader_; }
    double now() const { return now_; }

  private:
    static ReaderOptions options() {
        ReaderOptions options;
        options.card_code = reader_code;
        return options;
    }

    void take_output_at(double now) {
        const bool quiet = !reader_.is_on() || reader_.has_fault(ReaderFault::silent);
        const std::string bytes = reader_.take_output(now);
        require(!quiet || bytes.empty(), "a reader switched off or silent sends nothing");
        const std::optional<double> next = reader_.next_output_at();
        require(!next || *next > now, "after taking what is due, the next time is later");
    }

    CardReader reader_;
    double now_ = 0;
};

void run_script(FuzzInput script) {
    ReaderRun run;
    CardReader& reader = run.reader();
    while (!script.empty()) {
        run.deliver();
        const double now = run.now();
        const auto op = static_cast<char>(script.byte());
        switch (op) {
            case 'w':
                run.wait(script.byte() / 10.0);
                break;
            case 's':
                reader.receive(script.bytes(script.byte()), now);
                break;
            case 'i':
                reader.insert_card(now);
                break;
            case 'x':
                reader.remove_card(now);
                break;
            case 'c':
                reader.choose_card(script.byte() % 6);
                break;
            case 'd':
                reader.switch_off(now);
                break;
            case 'u':
                reader.switch_on(now);
                break;
            case 'f': {
                const std::uint8_t n = script.byte();
                reader.set_fault(all_reader_faults[n % all_reader_faults.size()], n >= 128, now);
                break;
            }
            case 'a':
                reader.set_automatic_slot(script.byte() % 2 == 1);
                break;
            case 'p':
                reader.set_wire_pacing(script.byte() % 2 == 1);
                break;
            case 'n':
                reader.send_noise(script.byte(), now);
                break;
            case 'b':
                reader.send_burst(now, 16 * std::size_t{script.byte()});
                break;
            default:
                reader.receive(std::string(1, op), now);
        }
    }
    run.wait(30);
}

}  // namespace
}  // namespace station

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    station::run_script(station::FuzzInput(data, size));
    return 0;
}
