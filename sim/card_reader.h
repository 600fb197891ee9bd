// The reader's side of the line, as a model that runs on whatever clock its owner gives it: bytes
// from the station go in with the time they arrived, and the reader's bytes come out when they
// are due. It does no I/O, so the station's tests run it on a virtual clock and cardreader-sim
// runs it on a pseudo-terminal or a serial device.
//
// What it answers:
//   "R"           echo, then the 2 identification bytes
//   "P"           echo; then each of the 13 block bytes is echoed, then "O" is echoed and the
//                 reader waits for a card: "C", then "FE" when the card is not one of its own
//                 (a programmed card whose code is not the reader's; a blank card is taken
//                 whatever it holds), else it writes the block into the card and sends 24 bytes:
//                 the card's new image as a read sends it, and "OK"
//   "L"           echo (can be turned off), "C" once a card is in, then 23 bytes: the card image
//                 with image_mask applied, and a check byte (the low byte of the sum of the 22)
//   "U"           echo (can be turned off), "C" once a card is in, then 2 bytes: "OK" when the
//                 card is full again, "F" and a reason when not: "FP" fault, "FV" blank card,
//                 "FC" a card whose code is not the reader's
//   card out      "I" once the card used by "L", "O" or "U" has been taken out
//   switched on   the power-up bytes
// Anything else is logged and not answered. A block whose next byte does not come within
// `block_timeout` is dropped, and that byte is taken as a command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/protocol.h"
#include "sim/deck.h"

namespace station {

enum class ReaderFault {
    silent,             // sends nothing at all from the moment it is set, not even power-up bytes
    wrong_echo,         // every echo differs from what it echoes
    slow_echo,          // every echo comes after `slow_echo_delay` (beyond the station's 10 s)
    no_identification,  // echoes "R" but sends no identification
    short_image,        // 22 bytes after "L" + "C" instead of 23
    recharge_failure,   // every recharge fails ("FP")
    noise,              // a noise byte on the line every `noise_interval`, never "C" or "I"
};
inline constexpr std::array all_reader_faults = {
    ReaderFault::silent,      ReaderFault::wrong_echo,
    ReaderFault::slow_echo,   ReaderFault::no_identification,
    ReaderFault::short_image, ReaderFault::recharge_failure,
    ReaderFault::noise};
std::string_view reader_fault_name(ReaderFault fault);  // "silent", "wrong-echo", ...
std::optional<ReaderFault> reader_fault_named(std::string_view name);

struct ReaderOptions {
    std::uint16_t card_code = 0x1234;  // the reader's own card code
    std::string identification = "I1";
    std::string power_up_bytes = "PRET";
    // Automatic slot: after "L", "O" or "U" the chosen card goes in by itself after
    // `card_in_delay`, and comes out `card_out_delay` after the reader's answer went out.
    bool automatic_slot = true;
    bool echo_card_commands = true;  // echo "L" and "U" as well
    bool wire_pacing = false;        // space the reader's bytes as 1200 baud 8N2 does
    double echo_delay = 0.01;
    double card_in_delay = 0.5;
    double card_out_delay = 1.0;
    // After "FE" the station waits 6 s for more bytes before it shows the warning; an operator
    // takes the refused card out only after that.
    double refused_card_out_delay = protocol::bytes_time_limit + 2;
    double slow_echo_delay = protocol::echo_time_limit + 1;
    double noise_interval = 0.7;
    double block_timeout = 5.0;
};

struct ReaderLogEntry {
    double time = 0;
    std::string text;  // CP850
};

class CardReader {
  public:
    // More than the station's receive buffer holds.
    static constexpr std::size_t default_burst_size = 40000;

    // The reader starts switched on; it has sent its power-up bytes to nobody.
    explicit CardReader(Deck deck = {}, ReaderOptions options = {});

    // The line. Times are seconds on the owner's clock and never go back.
    void receive(std::string_view bytes, double now);
    // When the reader next has something to do or send (nullopt: nothing until the station or
    // the operator acts). At that time take_output may still find nothing to send.
    std::optional<double> next_output_at() const;
    // The bytes due by `now`, in order.
    std::string take_output(double now);

    // The slot. Cards are numbered from 0 in deck order; "the chosen card" is the one that goes
    // in, by hand or by itself.
    bool choose_card(std::size_t index);  // false when the deck has no such card
    std::optional<std::size_t> chosen_card() const { return chosen_; }
    std::optional<std::size_t> card_in_slot() const { return slot_; }
    void insert_card(double now);
    void remove_card(double now);
    void set_automatic_slot(bool on) { options_.automatic_slot = on; }

    // Power. Switching off drops whatever was under way; the card stays in the slot.
    void switch_off(double now);
    void switch_on(double now);
    bool is_on() const { return on_; }

    // Faults on demand.
    void set_fault(ReaderFault fault, bool on, double now);
    bool has_fault(ReaderFault fault) const;
    void set_wire_pacing(bool on) { options_.wire_pacing = on; }
    void send_noise(std::size_t count, double now);
    void send_burst(double now, std::size_t count = default_burst_size);

    const Deck& deck() const { return deck_; }
    Deck& deck() { return deck_; }
    // True once after a card of the deck was written or recharged, so the owner can save it.
    bool take_deck_changed();
    const ReaderOptions& options() const { return options_; }

    // What the reader saw and did since the last call.
    std::vector<ReaderLogEntry> take_log();

  private:
    enum class Awaiting { nothing, read, write, recharge };
    enum class BlockState { none, collecting, closing };
    struct Output {
        double due;
        char byte;
    };

    void run_events_until(double now);
    void handle_byte(std::uint8_t byte, double now);
    bool continue_block(std::uint8_t byte, double now);
    void echo(std::uint8_t byte, double now);
    void await_card(Awaiting what, double now);
    void serve_card(double now);
    ProgrammingBlock collected_block() const;
    std::string read_answer(const CardFields& card) const;
    std::string write_answer(DeckCard& card, double now);
    std::string recharge_answer(DeckCard& card, double now);
    void send(std::string_view bytes, double at);
    void drop_output();
    double output_ends_at(double now) const;
    char next_noise_byte();
    DeckCard* card_at(std::optional<std::size_t> index);
    void log(double now, std::string text);

    Deck deck_;
    ReaderOptions options_;
    std::array<bool, all_reader_faults.size()> faults_{};
    bool on_ = true;
    std::optional<std::size_t> chosen_;
    std::optional<std::size_t> slot_;
    Awaiting awaiting_ = Awaiting::nothing;
    bool report_removal_ = false;  // "I" is owed when the card comes out
    BlockState block_state_ = BlockState::none;
    std::vector<std::uint8_t> block_;
    double block_activity_ = 0;
    std::deque<Output> output_;
    double last_due_;
    std::optional<double> insert_at_, removal_at_, noise_at_;
    std::uint32_t noise_state_ = 0x2545F491;
    bool deck_changed_ = false;
    std::vector<ReaderLogEntry> log_;
};

// Bytes as a person reads them in the log: printable ASCII as it is, the rest as <XX>.
std::string printable_bytes(std::string_view bytes);

}  // namespace station
