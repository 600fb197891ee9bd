// What the reader expects of the operator (insert the card, take it out) and what happened (code
// refused, programming failed or done, dialogue lost), each a box in the work area that waits for
// the reader's report or a key. Esc ends any of them; the operation then goes on to its next step.
#pragma once

#include <cstddef>

#include "reader/exchange.h"
#include "reader/reader_link.h"

namespace station {

enum class CardPrompt { remove = 0, insert = 1 };

// " Insérer la carte dans le lecteur " until the reader sends "C", or " Enlever la carte du
// lecteur " until it sends "I"; every other byte is dropped. False when the operator left it with
// Esc: the reader's report is then still to come.
bool await_card(ReaderLink& link, CardPrompt mode);
// A command that the reader answers once a card is in ("L", "U"): the line emptied first, the
// command written on its own without waiting for an echo, then the insert prompt. Returns what
// the prompt returns.
bool send_card_command(ReaderLink& link, char command);
// Waits for the `count` bytes a reader sends once the card is in. After a card prompt left with
// Esc (`card_reported` false) the reader's "C" is still to come ahead of them: it is waited for
// and taken too, so that it never passes for the answer's first byte; anything else there is NON.
ReaderAnswer wait_card_answer(ReaderLink& link, std::size_t count, bool card_reported);
// The result boxes; each waits for any byte from the reader (left waiting) or Esc.
void show_code_mismatch(ReaderLink& link);
void show_programming_failed(ReaderLink& link);
void show_programming_done(ReaderLink& link);
void wait_card_removal(ReaderLink& link);
// " PROBLEME DE DIALOGUE AVEC LE LECTEUR " over the work area, until a key.
void show_dialogue_problem(ReaderLink& link);

}  // namespace station
