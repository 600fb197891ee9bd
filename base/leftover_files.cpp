#include "base/leftover_files.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iterator>

namespace station {

namespace {

// Each slot is written only while it is not in use, and marked in use only once whole, so a
// handler never reads half a path.
struct Slot {
    volatile sig_atomic_t in_use = 0;
    char path[1024]{};
};
// A program has few such files: a lock file for its one serial line.
Slot slots[4];

}  // namespace

int note_leftover_file(std::string_view path) noexcept {
    for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
        Slot& slot = slots[i];
        if (slot.in_use || path.size() >= sizeof slot.path) continue;
        std::copy(path.begin(), path.end(), slot.path);
        slot.path[path.size()] = '\0';
        slot.in_use = 1;
        return i;
    }
    return -1;
}

void forget_leftover_file(int slot) noexcept {
    if (slot >= 0 && slot < static_cast<int>(std::size(slots))) slots[slot].in_use = 0;
}

void remove_leftover_files() noexcept {
    for (Slot& slot : slots)
        if (slot.in_use) ::unlink(slot.path);
}

}  // namespace station
