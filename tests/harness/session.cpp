#include "tests/harness/session.h"

#include <exception>
#include <stdexcept>

#include "base/cp850.h"
#include "base/errors.h"

namespace station::testing {

Session::Session(FakePlatform& platform, std::function<void()> station) : platform_(platform) {
    // One station at a time on a platform: end the last session before starting the next.
    if (platform_.yield_to_test) throw std::logic_error("a session already runs on this platform");
    platform_.yield_to_test = [this] { give_turn_to_test(); };
    std::unique_lock lock(mutex_);
    thread_ = std::thread([this, station = std::move(station)] { station_thread(station); });
    turn_changed_.wait(lock, [this] { return !station_turn_; });
}

Session::~Session() {
    {
        std::unique_lock lock(mutex_);
        if (!finished_) {
            aborting_ = true;
            station_turn_ = true;
            turn_changed_.notify_all();
            turn_changed_.wait(lock, [this] { return finished_; });
        }
    }
    thread_.join();
    platform_.yield_to_test = nullptr;
}

void Session::station_thread(std::function<void()> station) {
    try {
        station();
        exit_status_ = 0;
    } catch (const ProgramEnd& end) {
        exit_status_ = end.status;
    } catch (const SessionAborted&) {
    } catch (const StationError& error) {
        escaped_ = "station error " + std::to_string(error.code);
    } catch (const std::exception& e) {
        escaped_ = e.what();
    }
    std::unique_lock lock(mutex_);
    finished_ = true;
    station_turn_ = false;
    turn_changed_.notify_all();
}

void Session::give_turn_to_test() {
    std::unique_lock lock(mutex_);
    station_turn_ = false;
    turn_changed_.notify_all();
    turn_changed_.wait(lock, [this] { return station_turn_; });
    if (aborting_) throw SessionAborted{};
}

void Session::give_turn_to_station() {
    std::unique_lock lock(mutex_);
    if (finished_) return;
    station_turn_ = true;
    turn_changed_.notify_all();
    turn_changed_.wait(lock, [this] { return !station_turn_; });
}

void Session::press(const std::string& key) {
    press_together({key});
}

void Session::press_together(const std::vector<std::string>& keys) {
    platform_.queue_burst(keys);
    give_turn_to_station();
}

void Session::type(std::string_view text) {
    for (char c : cp850::from_utf8(text)) press(std::string(1, c));
}

void Session::pass(double seconds) {
    const double until = platform_.monotonic_seconds() + seconds;
    while (!finished_) {
        auto deadline = platform_.idle_deadline();
        if (!deadline || *deadline > until) break;
        platform_.set_now(std::max(platform_.monotonic_seconds(), *deadline));
        give_turn_to_station();
    }
    if (platform_.monotonic_seconds() < until) platform_.set_now(until);
    // A source may have something due by now (a slow reader): let the station see it.
    give_turn_to_station();
}

void Session::settle() {
    give_turn_to_station();
}

}  // namespace station::testing
