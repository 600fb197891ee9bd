// The symbolic link of cardreader-sim --link, by which the station finds the simulator's
// pseudo-terminal under a fixed name.
#pragma once

#include <string>

namespace station {

// Replaces an older symbolic link, never anything else, and goes at the end if it still points
// to this simulator's pseudo-terminal. Throws LineError when it cannot be made.
class PtyLink {
  public:
    PtyLink(const std::string& link, const std::string& target);
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

  private:
    std::string link_, target_;
};

}  // namespace station
