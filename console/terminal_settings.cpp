#include "console/terminal_settings.h"

#include <csignal>
#include <iterator>
#include <utility>

namespace station {

namespace {

// What a signal handler puts back. Each slot is written only while it is not in use, and marked
// in use only once whole, so a handler never reads half a slot.
struct Slot {
    volatile sig_atomic_t in_use = 0;
    int fd = -1;
    termios settings{};
};
// A program changes few terminals: its own, one line or device, and the pair of a
// pseudo-terminal.
Slot slots[8];

int take_slot(int fd, const termios& settings) {
    for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
        if (slots[i].in_use) continue;
        slots[i].fd = fd;
        slots[i].settings = settings;
        slots[i].in_use = 1;
        return i;
    }
    return -1;  // put back by the owner alone
}

}  // namespace

TerminalSettings::TerminalSettings(TerminalSettings&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      saved_(other.saved_),
      kept_(std::exchange(other.kept_, false)),
      slot_(std::exchange(other.slot_, -1)) {}

TerminalSettings& TerminalSettings::operator=(TerminalSettings&& other) noexcept {
    if (this != &other) {
        restore();
        fd_ = std::exchange(other.fd_, -1);
        saved_ = other.saved_;
        kept_ = std::exchange(other.kept_, false);
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

std::optional<termios> TerminalSettings::read() const {
    termios now{};
    if (::tcgetattr(fd_, &now) != 0) return std::nullopt;
    return now;
}

bool TerminalSettings::save() {
    if (kept_) return true;
    const std::optional<termios> now = read();
    if (!now) return false;
    saved_ = *now;
    kept_ = true;
    slot_ = take_slot(fd_, saved_);
    return true;
}

std::optional<termios> TerminalSettings::change(const termios& wanted) {
    if (!save()) return std::nullopt;
    // tcsetattr succeeds when any part of a change took: only what is read back tells.
    if (::tcsetattr(fd_, TCSANOW, &wanted) != 0) return std::nullopt;
    return read();
}

void TerminalSettings::forget() noexcept {
    if (slot_ >= 0) slots[slot_].in_use = 0;
    slot_ = -1;
    kept_ = false;
}

void TerminalSettings::restore() noexcept {
    if (!kept_) return;
    forget();
    ::tcsetattr(fd_, TCSANOW, &saved_);
}

void restore_changed_terminals() noexcept {
    for (Slot& slot : slots)
        if (slot.in_use) ::tcsetattr(slot.fd, TCSANOW, &slot.settings);
}

}  // namespace station
