// The installation's lock as the station and its tools take it: the directory's lock (see
// DirectoryLock in base/files.h) held, and the site files settled under it, so that whoever holds
// a SiteLock finds CARTES.DAT and MEM.DAT in agreement. Whatever is written beside the site files
// is written while a SiteLock lives, and never across a wait for the operator or the reader.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/files.h"

namespace station {

struct Ui;

class SiteLock {
  public:
    const std::filesystem::path& directory() const { return lock_.directory(); }

  private:
    explicit SiteLock(DirectoryLock lock);
    friend std::optional<SiteLock> take_site_lock(Ui& ui);
    friend SiteLock wait_for_site_lock(const std::filesystem::path& directory,
                                       const std::function<void(const std::string&)>& waiting);

    DirectoryLock lock_;
};

// The station's way: the lock of the current directory, tried again and again while keys are
// watched, never a blocking call, so that a lock held by another station, a tool or the file
// server (NFS keeps a dead client's lock until its lease ends, and a restarted server its clients'
// through its grace period) never freezes the station without a word. Past about a second the
// help row says so and that Esc gives up, and the system log names the directory and what holds
// it; the row comes back as it was once the wait ends. Nothing when the operator pressed Esc:
// then nothing may be recorded.
std::optional<SiteLock> take_site_lock(Ui& ui);

// A tool's way: waits as long as it takes, after one call of `waiting` with what holds it.
SiteLock wait_for_site_lock(const std::filesystem::path& directory,
                            const std::function<void(const std::string& holder)>& waiting);

}  // namespace station
