// Where the simulator's operator commands come from: its standard input, and the control FIFO a
// script writes into. Both deliver lines in pieces.
#pragma once

#include <string>
#include <vector>

#include "base/files.h"

namespace station {

// Lines of commands arriving in pieces on a descriptor.
class CommandInput {
  public:
    explicit CommandInput(int fd) : fd_(fd) {}
    int descriptor() const { return fd_; }
    // Reads what is there and adds the whole lines to `lines`; false at the end of the input. A
    // terminal read from the background fails with EIO (SIGTTIN is ignored): that is no end,
    // the input is just not ours for now.
    bool read_into(std::vector<std::string>& lines);

  private:
    int fd_;
    std::string pending_;
};

// The control FIFO: made when missing and removed again at the end; the simulator holds a
// writing descriptor of its own so that a script closing its end is no end of input. Throws
// LineError when it cannot be made or opened.
class ControlFifo {
  public:
    explicit ControlFifo(const std::string& path);
    int descriptor() const { return read_.get(); }

  private:
    // The FIFO on disk; one that this simulator made goes with it, also when it could not be
    // opened.
    class MadeFifo {
      public:
        explicit MadeFifo(const std::string& path);
        ~MadeFifo();
        MadeFifo(const MadeFifo&) = delete;
        MadeFifo& operator=(const MadeFifo&) = delete;

      private:
        std::string made_;
    };

    MadeFifo made_;
    FileDescriptor read_, write_;
};

}  // namespace station
