// The station's tones on a terminal: on the PC speaker when the terminal is a Linux virtual
// console, else the terminal's bell. KDMKTONE plays a tone and stops it by itself; its argument
// holds the length in milliseconds in the high 16 bits and, in the low 16, the period in ticks of
// the PC's timer. The request to the console and the bell are given in, so that tests see the
// exact argument each tone asks for.
#pragma once

#include <functional>
#include <optional>

namespace station {

class Speaker {
  public:
    // Sends KDMKTONE with its argument; 0 when the console took it, as ioctl returns.
    using ToneRequest = std::function<int(unsigned long argument)>;

    // Without a console request every audible tone rings the bell.
    Speaker(std::optional<ToneRequest> console, std::function<void()> bell)
        : console_(std::move(console)), bell_(std::move(bell)) {}

    // KDMKTONE on the terminal on `descriptor`, if it is a Linux virtual console.
    static std::optional<ToneRequest> console_of(int descriptor);

    // Starts a tone; a frequency out of hearing is a tick of silence.
    void play(int frequency, double seconds) const;
    void beep() const { bell_(); }

  private:
    std::optional<ToneRequest> console_;
    std::function<void()> bell_;
};

// KDMKTONE's argument for a tone of `frequency` Hz lasting `seconds`.
unsigned long tone_request_argument(int frequency, double seconds);

}  // namespace station
