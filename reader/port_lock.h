// A serial port's lock file, as the programs that share serial ports make them (the UUCP
// convention): the file LCK..NAME in /run/lock, NAME being the base name of the device that the
// port's path resolves to (LCK..ttyUSB0 for a /dev/serial/by-id/ link to /dev/ttyUSB0), holding
// the number of the process that has the port, as ten characters right-aligned and a newline.
// A program keeps out of a port whose lock file names a live process; one whose process is dead
// is stale and taken over. CARDSTATION_LOCK_DIR names another directory than /run/lock (for
// tests, which must leave the machine's alone).
#pragma once

#include <sys/types.h>

#include <string>

namespace station {

// The directory of the lock files: CARDSTATION_LOCK_DIR, or /run/lock.
std::string port_lock_directory();

class PortLock {
  public:
    enum class Outcome {
        none,         // nothing asked yet, given back, or no device to lock
        taken,        // the lock file is this process's until release()
        held,         // a live process has the port: holder()
        unavailable,  // no lock file can be made (system_error() says why): the port is open to
                      // programs that go by lock files alone
    };

    PortLock() = default;
    // Takes the lock file of the port `device` in port_lock_directory(): made anew (O_EXCL), or
    // in place of a stale one. None for a path that leads to no device.
    static PortLock take(const std::string& device);
    // Gives the lock file back.
    ~PortLock() { release(); }
    PortLock(PortLock&& other) noexcept;
    PortLock& operator=(PortLock&& other) noexcept;
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    Outcome outcome() const { return outcome_; }
    // The lock file's path.
    const std::string& path() const { return path_; }
    // For a held port: the process that has it; 0 when its lock file cannot be read.
    pid_t holder() const { return holder_; }
    // For an unavailable lock file: the errno of the failure.
    int system_error() const { return system_error_; }

    // Removes the lock file when it is this process's and still names it.
    void release() noexcept;

  private:
    Outcome outcome_ = Outcome::none;
    std::string path_;
    pid_t holder_ = 0;
    int system_error_ = 0;
    int leftover_slot_ = -1;  // in base/leftover_files.h's table, while taken
};

}  // namespace station
