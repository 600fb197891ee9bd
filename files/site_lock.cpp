#include "files/site_lock.h"

#include <cmath>

#include "base/cp850.h"
#include "console/keys.h"
#include "console/platform.h"
#include "files/site_file.h"
#include "ui/toolkit.h"

namespace station {

namespace {

// A wait shorter than this goes unsaid: two stations validating at once wait that long at most.
constexpr double quiet_wait_seconds = 1.0;
// Between two tries; a try over NFS is one round trip to the server.
constexpr double try_interval_seconds = 0.05;

constexpr std::string_view lock_wait_notice =
    " Fichiers du site occupés (autre station ou serveur): patienter, ou Echap"_cp;

bool esc_pressed(Platform& platform) {
    bool esc = false;
    // Other keys do nothing while the station waits: the form was validated already.
    for (std::string key; !(key = platform.read_key_now()).empty();) esc = esc || key == key::esc;
    return esc;
}

std::string seconds_text(double seconds) {
    return std::to_string(std::lround(seconds * 10) / 10) + "." +
           std::to_string(std::lround(seconds * 10) % 10) + " s";
}

// Tries until the lock is held (true) or the operator presses Esc (false). Keys typed during the
// first, silent second are left for what comes after the validation, as a short wait for another
// station's validation should not swallow them; once the wait is told, Esc is looked for.
bool wait_for_lock(Ui& ui, DirectoryLock& lock) {
    Platform& platform = ui.platform;
    const double began = platform.monotonic_seconds();
    std::optional<HelpRowNotice> notice;
    for (;;) {
        platform.wait(try_interval_seconds, notice.has_value());
        const double waited = platform.monotonic_seconds() - began;
        if (notice && esc_pressed(platform)) {
            platform.log_error("gave up waiting for " + lock.path().string() + " after " +
                               seconds_text(waited) + " (Esc): nothing recorded");
            return false;
        }
        if (lock.try_to_take()) {
            if (notice)
                platform.log_error("took " + lock.path().string() + " after " +
                                   seconds_text(waited));
            return true;
        }
        if (!notice && waited >= quiet_wait_seconds) {
            notice.emplace(ui, lock_wait_notice);
            platform.log_error("waiting for the lock of the installation directory " +
                               lock.directory().string() + " (" + lock.path().string() +
                               "), held by " + lock.holder());
        }
    }
}

}  // namespace

SiteLock::SiteLock(DirectoryLock lock) : lock_(std::move(lock)) {
    settle_site_files(lock_.directory());
}

std::optional<SiteLock> take_site_lock(Ui& ui) {
    DirectoryLock lock = DirectoryLock::untaken(ui.platform.current_directory());
    if (!lock.try_to_take() && !wait_for_lock(ui, lock)) return std::nullopt;
    return SiteLock(std::move(lock));
}

SiteLock wait_for_site_lock(const std::filesystem::path& directory,
                            const std::function<void(const std::string& holder)>& waiting) {
    DirectoryLock lock = DirectoryLock::untaken(directory);
    if (!lock.try_to_take()) {
        waiting(lock.holder());
        lock.take();
    }
    return SiteLock(std::move(lock));
}

}  // namespace station
