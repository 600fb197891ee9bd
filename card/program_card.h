// PROGRAMMATION: the operator fills the programming form and the reader writes the card, one card
// after the other with advancing numbers. The two exchanges after the form are shared with erase
// card.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "card/card_image.h"
#include "card/operation_record.h"
#include "files/site_file.h"
#include "reader/reader_link.h"

namespace station {

enum class ProgrammingResult { done, code_mismatch, left };
enum class KeyAfterMismatch { no, yes };

// Runs the operation until the operator leaves it, the reader fails or refuses a card. Every
// validation of the form is recorded in the site files, `site_file` being what this station
// knows of them, and in the ledger with its programming log line, and how it ended.
void program_card(ReaderLink& link, Ledger& ledger, SiteFileState& site_file);

// Sends "P", the 13 block bytes and "O", each awaiting its echo. False when the reader refused or
// never echoed one of them: the dialogue-problem box has then been shown. Esc during an echo wait
// counts as accepted, so the sequence is never left half sent by the operator. `record` learns
// when the block's end goes to the reader: from then on the reader may write the card.
bool send_programming_block(ReaderLink& link, const ProgrammingBlock& block,
                            OperationRecord& record);

// How a card operation that sent its block ended, as the ledger says it.
OperationOutcome outcome_of(ProgrammingResult result);

// After the block: the insert prompt, then the reader's answer once the card is in. "FE" is a
// card whose code is not the reader's (the mismatch box, and a key when asked); otherwise the
// `reply_length` bytes of its reply, the done box and the remove prompt. Esc leaves.
ProgrammingResult await_programming_result(ReaderLink& link, std::size_t reply_length,
                                           KeyAfterMismatch key_after_mismatch);

}  // namespace station
