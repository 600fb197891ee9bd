// The station's real line on a pseudo-terminal in tests: a platform that waits on real time and
// the watched descriptors, as the terminal's does, and the reader's end of the pair.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "tests/harness/fake_platform.h"
#include "tests/harness/real_time.h"

namespace station::testing {

// The fake platform, but on real time, with a wait that polls the watched descriptors as the
// terminal's does.
class PollingPlatform : public testing::FakePlatform {
  public:
    PollingPlatform() : FakePlatform("/") {}
    void wait(std::optional<double> timeout, bool) override {
        std::vector<InputSource*> watched = sources_;
        std::vector<pollfd> fds;
        for (InputSource* source : watched) fds.push_back({source->descriptor(), POLLIN, 0});
        // No limit is still a limit here, so that a fault shows as a failure and not a hang.
        const int ms = timeout ? static_cast<int>(std::ceil(*timeout * 1000)) : 1000;
        if (::poll(fds.data(), fds.size(), ms) <= 0) return;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) watched[i]->pump();
    }
    void add_source(InputSource& source) override { sources_.push_back(&source); }
    void remove_source(InputSource& source) override { std::erase(sources_, &source); }
    double monotonic_seconds() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::size_t watched() const { return sources_.size(); }

  private:
    std::vector<InputSource*> sources_;
};

// The reader's end of a pseudo-terminal pair; COM1 names the other end, which starts in the
// terminal's usual cooked mode (echo, line editing, CR to LF) until the station's open makes it
// raw.
class ReaderEnd {
  public:
    ReaderEnd() {
        master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!master_.is_open() || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0)
            std::abort();
        device_ = ::ptsname(master_.get());
        ::setenv("CARDSTATION_COM1", device_.c_str(), 1);
    }
    ~ReaderEnd() { ::unsetenv("CARDSTATION_COM1"); }

    const std::string& device() const { return device_; }
    int fd() const { return master_.get(); }
    void send(std::string_view bytes) {
        ASSERT_EQ(::write(master_.get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Reads until `count` bytes have come (or the wait's deadline passes).
    std::string receive(std::size_t count) {
        return read_until(master_.get(),
                          [&](const std::string& got) { return got.size() >= count; });
    }
    void hang_up() { master_.reset(); }

  private:
    FileDescriptor master_;
    std::string device_;
};

}  // namespace station::testing
