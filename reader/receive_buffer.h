// The reader line's receive buffer: what the device sent and the station has not read yet.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace station {

class ReceiveBuffer {
  public:
    static constexpr std::size_t capacity = 32767;

    // Takes in bytes that arrived. Past the capacity the buffer has overflowed: nothing below it
    // is lost, and the next look at the buffer reports error 69.
    void take_in(std::string_view bytes) {
        for (char b : bytes) {
            if (bytes_.size() == capacity) {
                overflowed_ = true;
                return;
            }
            bytes_.push_back(b);
        }
    }

    std::size_t waiting() const {
        if (overflowed_) raise_error(error::communication_buffer_overflow);
        return bytes_.size();
    }

    // Takes up to `count` bytes from the head.
    std::string take(std::size_t count) {
        std::string out;
        while (count-- > 0 && !bytes_.empty()) {
            out.push_back(bytes_.front());
            bytes_.pop_front();
        }
        return out;
    }

    void clear() {
        bytes_.clear();
        overflowed_ = false;
    }

  private:
    std::deque<char> bytes_;
    bool overflowed_ = false;
};

}  // namespace station
