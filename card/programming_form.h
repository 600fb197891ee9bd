// What the programming form's values mean for a card: the number and unit duration a card can
// hold, and the block that writes the form into a card (the number the next card gets is in
// base/numbers.h, for the site files too). Program card and erase card both apply these rules.
#pragma once

#include <string>
#include <string_view>

#include "card/card_image.h"
#include "console/clock.h"
#include "files/ledger.h"
#include "ui/form_values.h"

namespace station {

// The unit duration as a card gets it, limited to 0-255. A text of digits within that limit stays
// as it is; a longer duration becomes "255", and a text that is no plain number (" 7.5", "-1",
// "x", none) the three digits the card gets, so that the form, the site file, the log and the
// card agree.
void settle_unit_duration(FormValues& form);

// The form's card number, limited to 0-999.
int form_card_number(const FormValues& form);

// What the ledger records of the card the form writes: its type, and its number and unit
// duration in three digits, as the block gives them.
CardFacts card_facts_of_form(const FormValues& form, CardType type);

// The block that gives a card the form's new code, card number and unit duration (settled first),
// dated `today`. `old_code` is four hex digits, as is the form's new code.
ProgrammingBlock programming_block_of_form(const FormValues& form, std::string_view old_code,
                                           CardType type, const ClockReading& today);

}  // namespace station
