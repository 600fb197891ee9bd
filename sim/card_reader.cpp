#include "sim/card_reader.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace station {

namespace {

constexpr std::array<std::string_view, all_reader_faults.size()> fault_names = {
    "silent",      "wrong-echo",       "slow-echo", "no-identification",
    "short-image", "recharge-failure", "noise"};

// After the card's new image, to make up the reply the station takes.
constexpr std::string_view written_mark = "OK";
static_assert(protocol::image_length + written_mark.size() == protocol::programming_reply_length);

std::string hex_byte(std::uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// What a block asks for, as the log shows it.
std::string describe_block(const ProgrammingBlock& block) {
    CardImage image;
    apply_programming_block(image, block);
    const CardFields card = card_fields_of(image);
    char text[160];
    std::snprintf(text, sizeof text,
                  "write type byte %02X, code %s (old code %02X%02X), number %03d, duration %03d, "
                  "date %02d-%04d, error bits %X",
                  card.type_byte, card_code_text(card.code).c_str(), block.bytes[0], block.bytes[1],
                  card.card_number, card.unit_duration, card.month, card.year, card.error_bits);
    return text;
}

std::string card_name(std::size_t index) {
    return "card " + std::to_string(index + 1);
}

}  // namespace

std::string_view reader_fault_name(ReaderFault fault) {
    return fault_names[static_cast<std::size_t>(fault)];
}

std::optional<ReaderFault> reader_fault_named(std::string_view name) {
    for (ReaderFault fault : all_reader_faults)
        if (reader_fault_name(fault) == name) return fault;
    return std::nullopt;
}

std::string printable_bytes(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '<')
            text.push_back(c);
        else
            text += '<' + hex_byte(byte) + '>';
    }
    return text;
}

CardReader::CardReader(Deck deck, ReaderOptions options)
    : deck_(std::move(deck)),
      options_(std::move(options)),
      last_due_(-std::numeric_limits<double>::infinity()) {
    if (!deck_.cards.empty()) chosen_ = 0;
}

// ---- the line

void CardReader::receive(std::string_view bytes, double now) {
    run_events_until(now);
    for (char c : bytes) handle_byte(static_cast<std::uint8_t>(c), now);
}

std::optional<double> CardReader::next_output_at() const {
    std::optional<double> next;
    auto consider = [&](std::optional<double> time) {
        if (time && (!next || *time < *next)) next = time;
    };
    if (!output_.empty()) consider(output_.front().due);
    consider(insert_at_);
    consider(removal_at_);
    consider(noise_at_);
    return next;
}

std::string CardReader::take_output(double now) {
    run_events_until(now);
    std::string bytes;
    while (!output_.empty() && output_.front().due <= now) {
        bytes.push_back(output_.front().byte);
        output_.pop_front();
    }
    return bytes;
}

// The timed things the reader does by itself, each at its own time, in time order.
void CardReader::run_events_until(double now) {
    for (;;) {
        std::optional<double>* next = nullptr;
        for (auto* event : {&insert_at_, &removal_at_, &noise_at_})
            if (*event && **event <= now && (!next || **event < **next)) next = event;
        if (!next) return;
        const double at = **next;
        next->reset();
        if (next == &insert_at_) {
            insert_card(at);
        } else if (next == &removal_at_) {
            remove_card(at);
        } else {
            send(std::string(1, next_noise_byte()), at);
            noise_at_ = at + options_.noise_interval;
        }
    }
}

void CardReader::send(std::string_view bytes, double at) {
    // A silent reader sends nothing at all: no card report, no removal, no noise.
    if (has_fault(ReaderFault::silent)) {
        log(at, "(silent: " + printable_bytes(bytes) + " not sent)");
        return;
    }
    const double gap = options_.wire_pacing ? protocol::byte_seconds : 0.0;
    for (char byte : bytes) {
        last_due_ = std::max(at, last_due_ + gap);
        output_.push_back({last_due_, byte});
    }
}

double CardReader::output_ends_at(double now) const {
    return output_.empty() ? now : std::max(now, last_due_);
}

void CardReader::echo(std::uint8_t byte, double now) {
    const auto echoed = static_cast<char>(has_fault(ReaderFault::wrong_echo) ? byte ^ 0x20 : byte);
    const double delay =
        has_fault(ReaderFault::slow_echo) ? options_.slow_echo_delay : options_.echo_delay;
    send(std::string(1, echoed), now + delay);
}

// ---- commands

void CardReader::handle_byte(std::uint8_t byte, double now) {
    const std::string seen = printable_bytes(std::string(1, static_cast<char>(byte)));
    if (!on_) {
        log(now, "<- " + seen + " (switched off: not answered)");
        return;
    }
    if (has_fault(ReaderFault::silent)) {
        log(now, "<- " + seen + " (silent: not answered)");
        return;
    }
    if (continue_block(byte, now)) return;

    switch (byte) {
        case protocol::identify:
            log(now, "<- R: identification");
            echo(byte, now);
            if (has_fault(ReaderFault::no_identification)) {
                log(now, "-> no identification (fault)");
            } else {
                send(options_.identification, output_ends_at(now));
                log(now, "-> identification " + printable_bytes(options_.identification));
            }
            return;
        case protocol::block_start:
            log(now, "<- P: a programming block follows");
            echo(byte, now);
            block_.clear();
            block_state_ = BlockState::collecting;
            block_activity_ = now;
            return;
        case protocol::read_card:
        case protocol::recharge: {
            const bool read = byte == protocol::read_card;
            log(now, read ? "<- L: read a card" : "<- U: recharge a card");
            if (options_.echo_card_commands) echo(byte, now);
            await_card(read ? Awaiting::read : Awaiting::recharge, now);
            return;
        }
        case protocol::block_end:
            log(now, "<- O without a programming block: echoed, nothing written");
            echo(byte, now);
            return;
        default:
            log(now, "<- " + seen + ": not a command, ignored");
    }
}

// Takes the byte as part of a programming block under way; false when it is not one.
bool CardReader::continue_block(std::uint8_t byte, double now) {
    if (block_state_ == BlockState::none) return false;
    if (now - block_activity_ > options_.block_timeout) {
        log(now, "programming block cut short after " + std::to_string(block_.size()) +
                     " bytes: dropped");
        block_state_ = BlockState::none;
        return false;
    }
    block_activity_ = now;
    if (block_state_ == BlockState::collecting) {
        block_.push_back(byte);
        log(now, "<- block byte " + std::to_string(block_.size()) + ": " + hex_byte(byte));
        echo(byte, now);
        if (block_.size() == protocol::block_length) block_state_ = BlockState::closing;
        return true;
    }
    block_state_ = BlockState::none;
    if (byte != protocol::block_end) {
        log(now, "programming block not closed by O: dropped");
        return false;
    }
    log(now, "<- O: " + describe_block(collected_block()));
    echo(byte, now);
    await_card(Awaiting::write, now);
    return true;
}

void CardReader::await_card(Awaiting what, double now) {
    if (awaiting_ != Awaiting::nothing)
        log(now, "the command before, still waiting for a card, is dropped");
    awaiting_ = what;
    insert_at_.reset();
    if (slot_) {
        removal_at_.reset();
        serve_card(output_ends_at(now));
    } else if (options_.automatic_slot && card_at(chosen_)) {
        insert_at_ = output_ends_at(now) + options_.card_in_delay;
        log(now, card_name(*chosen_) + " goes in in " + seconds_text(options_.card_in_delay));
    } else {
        log(now, "waiting for a card to be inserted");
    }
}

// A card is in the slot and a command waits for it: report it, then answer the command.
void CardReader::serve_card(double now) {
    DeckCard* card = card_at(slot_);
    if (!card) return;
    send(std::string(1, protocol::card_in), now);
    std::string answer;
    double out_delay = options_.card_out_delay;
    switch (awaiting_) {
        case Awaiting::read:
            answer = read_answer(card->fields);
            log(now, "-> C, image of " + card_name(*slot_) + " (" + std::to_string(answer.size()) +
                         " bytes): " + format_deck_card(card->fields));
            break;
        case Awaiting::write:
            answer = write_answer(*card, now);
            if (answer == protocol::code_refused) out_delay = options_.refused_card_out_delay;
            break;
        case Awaiting::recharge:
            answer = recharge_answer(*card, now);
            break;
        case Awaiting::nothing:
            return;
    }
    awaiting_ = Awaiting::nothing;
    send(answer, now);
    report_removal_ = true;
    if (options_.automatic_slot) removal_at_ = output_ends_at(now) + out_delay;
}

std::string CardReader::read_answer(const CardFields& card) const {
    std::string bytes = masked_image_bytes(encode_card_image(card));
    if (has_fault(ReaderFault::short_image)) return bytes;
    unsigned sum = 0;
    for (char c : bytes) sum += static_cast<std::uint8_t>(c);
    bytes.push_back(static_cast<char>(sum & 0xFF));
    return bytes;
}

std::string CardReader::write_answer(DeckCard& card, double now) {
    const bool programmed = card_type_of(card.fields.type_byte) != CardType::unknown;
    if (programmed && card.fields.code != options_.card_code) {
        log(now, "-> C, FE: " + card_name(*slot_) + " holds code " +
                     card_code_text(card.fields.code) + ", not this reader's " +
                     card_code_text(options_.card_code));
        return std::string(protocol::code_refused);
    }
    CardImage image = encode_card_image(card.fields);
    apply_programming_block(image, collected_block());
    card.fields = card_fields_of(image);
    deck_changed_ = true;
    log(now, "-> C, result: " + card_name(*slot_) + " written: " + format_deck_card(card.fields));
    return masked_image_bytes(image) + std::string(written_mark);
}

std::string CardReader::recharge_answer(DeckCard& card, double now) {
    std::string refusal;
    if (has_fault(ReaderFault::recharge_failure))
        refusal = {protocol::recharge_failed, 'P'};
    else if (card_type_of(card.fields.type_byte) == CardType::unknown)
        refusal = {protocol::recharge_failed, 'V'};
    else if (card.fields.code != options_.card_code)
        refusal = {protocol::recharge_failed, 'C'};
    if (!refusal.empty()) {
        log(now, "-> C, " + refusal + ": " + card_name(*slot_) + " not recharged");
        return refusal;
    }
    card.fields.usage_bits = ~0ULL;
    deck_changed_ = true;
    log(now, "-> C, OK: " + card_name(*slot_) + " recharged to 64 units");
    return "OK";
}

ProgrammingBlock CardReader::collected_block() const {
    ProgrammingBlock block;
    std::copy(block_.begin(), block_.end(), block.bytes.begin());
    return block;
}

// ---- the slot

DeckCard* CardReader::card_at(std::optional<std::size_t> index) {
    if (!index || *index >= deck_.cards.size()) return nullptr;
    return &deck_.cards[*index];
}

bool CardReader::choose_card(std::size_t index) {
    if (index >= deck_.cards.size()) return false;
    chosen_ = index;
    return true;
}

void CardReader::insert_card(double now) {
    if (slot_) {
        log(now, card_name(*slot_) + " is already in the slot");
        return;
    }
    if (!card_at(chosen_)) {
        log(now, "no card to insert: the deck has none chosen");
        return;
    }
    slot_ = chosen_;
    insert_at_.reset();
    log(now, card_name(*slot_) + " inserted");
    if (on_ && awaiting_ != Awaiting::nothing) serve_card(output_ends_at(now));
}

void CardReader::remove_card(double now) {
    if (!slot_) {
        log(now, "the slot is empty");
        return;
    }
    log(now, card_name(*slot_) + " taken out" + (on_ && report_removal_ ? ", -> I" : ""));
    slot_.reset();
    removal_at_.reset();
    if (on_ && report_removal_) send(std::string(1, protocol::card_out), now);
    report_removal_ = false;
}

// ---- power and faults

void CardReader::drop_output() {
    output_.clear();
    last_due_ = -std::numeric_limits<double>::infinity();
}

void CardReader::switch_off(double now) {
    on_ = false;
    drop_output();
    insert_at_.reset();
    removal_at_.reset();
    noise_at_.reset();
    awaiting_ = Awaiting::nothing;
    block_state_ = BlockState::none;
    report_removal_ = false;
    log(now, "switched off");
}

void CardReader::switch_on(double now) {
    if (on_) {
        log(now, "already switched on");
        return;
    }
    on_ = true;
    if (has_fault(ReaderFault::noise)) noise_at_ = now + options_.noise_interval;
    if (has_fault(ReaderFault::silent)) {
        log(now, "switched on (silent: no power-up bytes)");
        return;
    }
    send(options_.power_up_bytes, now);
    log(now, "switched on, -> " + printable_bytes(options_.power_up_bytes));
}

void CardReader::set_fault(ReaderFault fault, bool on, double now) {
    faults_[static_cast<std::size_t>(fault)] = on;
    // What was still to go out stops with the reader's voice.
    if (fault == ReaderFault::silent && on) drop_output();
    if (fault == ReaderFault::noise) {
        if (on && on_)
            noise_at_ = now + options_.noise_interval;
        else
            noise_at_.reset();
    }
    log(now, "fault " + std::string(reader_fault_name(fault)) + (on ? " on" : " off"));
}

bool CardReader::has_fault(ReaderFault fault) const {
    return faults_[static_cast<std::size_t>(fault)];
}

char CardReader::next_noise_byte() {
    for (;;) {
        noise_state_ ^= noise_state_ << 13;
        noise_state_ ^= noise_state_ >> 17;
        noise_state_ ^= noise_state_ << 5;
        const auto byte = static_cast<char>(noise_state_ & 0xFF);
        if (byte != protocol::card_in && byte != protocol::card_out) return byte;
    }
}

void CardReader::send_noise(std::size_t count, double now) {
    if (!on_) return;
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(next_noise_byte());
    send(bytes, now);
    log(now, "-> " + std::to_string(count) + " noise bytes");
}

void CardReader::send_burst(double now, std::size_t count) {
    if (!on_) return;
    send(std::string(count, 'X'), now);
    log(now, "-> a burst of " + std::to_string(count) + " bytes");
}

// ---- the deck and the log

bool CardReader::take_deck_changed() {
    const bool changed = deck_changed_;
    deck_changed_ = false;
    return changed;
}

void CardReader::log(double now, std::string text) {
    log_.push_back({now, std::move(text)});
}

std::vector<ReaderLogEntry> CardReader::take_log() {
    std::vector<ReaderLogEntry> entries;
    entries.swap(log_);
    return entries;
}

}  // namespace station
