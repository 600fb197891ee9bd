#include "tests/harness/fake_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace station::testing {

Sound beep_sound() {
    return Sound{0, 0, 0};
}
Sound tone(int frequency, int ticks) {
    return Sound{0, frequency, ticks};
}

FakePlatform::FakePlatform(std::filesystem::path installation_directory, ClockReading start)
    : installation_directory_(std::move(installation_directory)), start_(start) {}

std::string FakePlatform::read_key_now() {
    if (keys_.empty()) return "";
    std::string key = std::move(keys_.front().text);
    key_in_burst_ = keys_.front().with_the_one_before;
    keys_.pop_front();
    return key;
}

void FakePlatform::queue_keys(std::vector<std::string> keys) {
    for (auto& key : keys) keys_.push_back({std::move(key), false});
}

void FakePlatform::queue_burst(std::vector<std::string> keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) keys_.push_back({std::move(keys[i]), i > 0});
}

void FakePlatform::add_source(InputSource& source) {
    sources_.push_back(&source);
}

void FakePlatform::remove_source(InputSource& source) {
    std::erase(sources_, &source);
}

std::optional<double> FakePlatform::next_source_event() const {
    std::optional<double> next;
    for (const InputSource* source : sources_)
        if (auto at = source->next_event_at(); at && (!next || *at < *next)) next = at;
    return next;
}

bool FakePlatform::pump_due_sources() {
    bool any = false;
    for (InputSource* source : std::vector<InputSource*>(sources_)) {
        if (auto at = source->next_event_at(); at && *at <= now_) {
            source->pump();
            any = true;
        }
    }
    return any;
}

void FakePlatform::wait(std::optional<double> timeout, bool keys) {
    const double deadline = timeout ? now_ + std::max(0.0, *timeout) : INFINITY;
    for (;;) {
        if (pump_due_sources()) return;
        if (keys && !keys_.empty()) return;
        if (now_ >= deadline) return;
        // The reader's bytes come by themselves, but a reader that never stops sending (noise)
        // must not keep the test from its turn for ever.
        if (auto next = next_source_event();
            next && *next <= deadline && *next <= turn_began_at_ + unattended_seconds) {
            now_ = std::max(now_, *next);
            continue;
        }
        // Only a sleep: nothing the operator does can end it, so let the time pass at once.
        if (!keys && timeout) {
            now_ = deadline;
            return;
        }
        // The station waits for the operator or for time: the test's turn.
        idle_deadline_ = timeout ? std::optional<double>(deadline) : std::nullopt;
        if (yield_to_test) {
            yield_to_test();
            turn_began_at_ = now_;
        } else if (timeout) {
            now_ = deadline;
        } else {
            throw std::logic_error("the station waits for a key that no test will type");
        }
        idle_deadline_.reset();
    }
}

ClockReading FakePlatform::wall_clock() {
    std::tm start{};
    start.tm_year = start_.year - 1900;
    start.tm_mon = start_.month - 1;
    start.tm_mday = start_.day;
    start.tm_hour = start_.hour;
    start.tm_min = start_.minute;
    const double epoch = static_cast<double>(timegm(&start)) + start_.second +
                         frozen_wall_at_.value_or(now_ + wall_offset_);
    const auto whole = static_cast<std::time_t>(std::floor(epoch));
    std::tm now{};
    gmtime_r(&whole, &now);
    return ClockReading{now.tm_year + 1900,
                        now.tm_mon + 1,
                        now.tm_mday,
                        now.tm_hour,
                        now.tm_min,
                        now.tm_sec + (epoch - static_cast<double>(whole)),
                        start_.utc_offset_minutes};
}

void FakePlatform::send_to_journal(const JournalLine& line) {
    if (line.level == JournalLevel::error) logged_errors_.push_back(line.message);
    journal_.push_back(line);
}

StationIdentity FakePlatform::station_identity() {
    // Unique across the fake stations of a test, as a real run's is across stations.
    static std::atomic<int> runs{0};
    return {"test-pc", "/dev/pts/7", "test-pc-1-" + std::to_string(++runs)};
}

void FakePlatform::sound_beep() {
    sounds_.push_back(Sound{now_, 0, 0});
}

void FakePlatform::sound_tone(int frequency, double seconds) {
    sounds_.push_back(
        Sound{now_, frequency, static_cast<int>(std::lround(seconds / seconds_per_tick))});
    tone_ends_at_ = now_ + seconds;
}

int FakePlatform::change_directory(const std::filesystem::path& directory) {
    // What chdir would say, without moving the test's own process.
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) return errno;
    if (!S_ISDIR(status.st_mode)) return ENOTDIR;
    if (::access(directory.c_str(), X_OK) != 0) return errno;
    current_directory_ = directory;
    return 0;
}

}  // namespace station::testing
