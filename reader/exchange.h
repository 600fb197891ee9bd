// The command exchange with the reader: one-byte commands and their echo, waits for the bytes the
// reader announces, and throwing away what nobody asked for. Esc is the operator's way out of every
// wait; the line is always looked at before the keyboard.
#pragma once

#include <cstddef>
#include <string>

#include "reader/reader_link.h"

namespace station {

enum class ReaderAnswer { OUI, NON, ESC };

// Writes the one-byte command, shows " ATTENTE REPONSE DU LECTEUR " and waits up to 10 s for the
// echo: OUI when it equals the command, NON when it differs or never came, ESC on Esc.
ReaderAnswer send_command(ReaderLink& link, char command);
// Waits up to 6 s until `count` bytes are waiting, without reading them.
ReaderAnswer wait_reader_bytes(ReaderLink& link, std::size_t count);
// Throws away every byte waiting, until the buffer has been seen empty.
void flush_reader_input(ReaderLink& link);

}  // namespace station
