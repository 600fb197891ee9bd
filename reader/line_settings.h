// Setting up a terminal device as the reader line: raw, at the speed and framing of the protocol.
// The station's line and the simulator's share it.
#pragma once

namespace station {

class TerminalSettings;

enum class LineSetup {
    done,
    unreadable,  // the settings cannot be read: not a terminal device
    refused,     // the device refused them (errno tells why)
    not_taken,   // accepted, but read back they are not what was asked for
};

// Puts the terminal device of `line` into raw 1200 baud 8N2 without flow control, the modem lines
// not needed for reading, one byte at least per read; `line` keeps the settings it had, to be put
// back. A change may take only in part, so the settings are read back and compared.
LineSetup set_reader_line(TerminalSettings& line);

}  // namespace station
