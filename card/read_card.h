// LECTURE: the reader reads the card the operator inserts, and the station shows what it holds.
#pragma once

#include <array>
#include <string>

#include "card/card_image.h"
#include "card/operation_record.h"
#include "reader/reader_link.h"

namespace station {

// The seven lines of the read screen's box for a master or client card, in CP850: each a label and
// its value, right-aligned in full stops but on lines 2 and 5 (the user and the date follow their
// labels), and a trailing blank (none after line 7).
std::array<std::string, 7> card_summary(const CardContents& card);

// The box and the alarm for a card that is neither a master nor a client card: blank, or badly
// programmed.
void show_unknown_card(Ui& ui);

// What the ledger records of a card read.
CardFacts card_facts(const CardContents& card);
std::string card_type_name(CardType type);

// The LECTURE operation, from the title bar to the card taken out, recorded in the ledger.
void read_card(ReaderLink& link, Ledger& ledger);

}  // namespace station
