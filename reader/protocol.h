// What crosses the reader line, named once for the station, the reader simulator and the tests:
// the line's speed and framing, the one-byte commands, the reader's card reports and answers with their
// lengths, and the time limits on either side.
//
//   station sends           reader answers
//   "R"                     echo, then 2 identification bytes ("I1" is shown as "V1.02")
//   "L"                     (echo), "C" once a card is in, then 23 bytes: the 22-byte image and
//                           one byte nobody uses; "I" once the card is out
//   "P", 13 bytes, "O"      each echoed; "C" once a card is in, then "FE" alone when the card's
//                           code is not the reader's, else at least 24 bytes; "I" once it is out
//   "U"                     (echo), "C" once a card is in, then 2 bytes, the first "F" when the
//                           recharge failed; "I" once the card is out
//   (switched on)           at least 4 bytes
#pragma once

#include <cstddef>
#include <string_view>

namespace station::protocol {

// ---- the line: 1200 baud, 8 data bits, no parity, 2 stop bits

inline constexpr int baud = 1200;
inline constexpr int bits_per_byte = 1 + 8 + 2;  // start bit, data bits, stop bits
// One byte's time on the wire.
inline constexpr double byte_seconds = double(bits_per_byte) / baud;

// ---- the station's commands, each one byte written on its own

inline constexpr char identify = 'R';
inline constexpr char read_card = 'L';
inline constexpr char block_start = 'P';  // the 13 bytes of a programming block follow
inline constexpr char block_end = 'O';
inline constexpr char recharge = 'U';

// ---- what the reader sends

inline constexpr char card_in = 'C';
inline constexpr char card_out = 'I';
// The whole answer to a block when the card's code is not the reader's.
inline constexpr std::string_view code_refused = "FE";
// The first byte of a recharge result that failed.
inline constexpr char recharge_failed = 'F';
// The identification the status line shows as "V1.02".
inline constexpr std::string_view first_identification = "I1";

// ---- lengths, in bytes

inline constexpr std::size_t identification_length = 2;
inline constexpr std::size_t power_up_length = 4;  // at least this many when switched on
inline constexpr std::size_t block_length = 13;
inline constexpr std::size_t image_length = 22;
inline constexpr std::size_t read_answer_length = 23;        // the image and one byte nobody uses
inline constexpr std::size_t programming_reply_length = 24;  // at least; the erase takes 22
inline constexpr std::size_t recharge_result_length = 2;     // only the first is looked at

// ---- time limits, in seconds

// The reader signals ready (DSR or CTS) within this of the line being opened.
inline constexpr double open_wait = 0.010;
// It signals clear-to-send and data-set-ready within this of a write.
inline constexpr double ready_wait = 1.0;
// The station's waits: for bytes it awaits, and for the echo of a command.
inline constexpr double bytes_time_limit = 6.0;
inline constexpr double echo_time_limit = 10.0;

}  // namespace station::protocol
