// Turns the bytes a terminal sends for the keys the operator presses into the station's key texts:
//
//  - a typed character, UTF-8 included, is its CP850 byte ("é" is "\x82"); a character CP850 lacks
//    is dropped;
//  - Backspace (DEL or ^H) is "\x08", Tab "\x09", Enter (CR, LF, or CR LF as one press) "\x0D";
//    other control characters (^A ...) are themselves;
//  - Esc is "\x1B", once no further byte has followed it within `escape_wait`;
//  - an extended key is "\0" and the PC scan code: Up "\0H", Down "\0P", Left "\0K", Right "\0M",
//    Home, End, PgUp, PgDn, Ins, Del, F1-F12 and Shift+Tab, in the xterm, VT220 and Linux console
//    forms. A key pressed with Shift, Ctrl or Alt held ("ESC [ 1 ; 5 A") counts as the plain key;
//  - Alt with a letter or digit, which a terminal sends as ESC and the character, is the PC's
//    Alt key ("\0" and its scan code), which the station ignores. It is never taken for Esc
//    followed by the letter: Esc ends the program at a key prompt;
//  - an escape sequence it does not know is one ignored key, dropped whole.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace station {

class KeyDecoder {
  public:
    // How long an ESC waits for the rest of a sequence before it counts as the Esc key.
    static constexpr double escape_wait = 0.025;

    // Takes in bytes the terminal sent, read at monotonic time `now`.
    void take(std::string_view bytes, double now);

    // The next whole key text, or "" when none is complete. Once `now` has reached
    // pending_until(), a lone ESC becomes the Esc key and an unfinished sequence is dropped.
    std::string next_key(double now);

    // A whole key is waiting for next_key.
    bool has_key() const { return !keys_.empty(); }

    // Far more keys than anyone types ahead: a paste beyond them is left in the terminal until
    // the keys before it have been read (console/typed_input.h).
    static constexpr std::size_t most_keys_held = 1024;
    bool full() const { return keys_.size() >= most_keys_held; }

    // When the bytes held back (a lone ESC, an unfinished sequence or character) are to be settled,
    // so the caller can wait until then; nullopt when none are held back.
    std::optional<double> pending_until() const;

  private:
    void decode(double now, bool settle);

    std::string held_;  // bytes not yet decoded
    double last_byte_at_ = 0;
    // When the last byte was a CR: an LF right after it is the same press of Enter.
    std::optional<double> enter_at_;
    std::deque<std::string> keys_;
};

}  // namespace station
