#include "card/recharge_card.h"

#include <optional>

#include "reader/exchange.h"
#include "reader/prompts.h"
#include "reader/protocol.h"
#include "ui/layout.h"
#include "ui/title_bar.h"
#include "ui/toolkit.h"

namespace station {

namespace {

// The first byte of the recharge result, for as long as the reader takes; none when the
// operator gave up with Esc.
std::optional<char> take_recharge_result(ReaderLink& link, bool card_reported) {
    for (;;) {
        switch (wait_reader_bytes(link, protocol::recharge_result_length)) {
            case ReaderAnswer::ESC:
                return std::nullopt;
            case ReaderAnswer::NON:
                continue;
            case ReaderAnswer::OUI:
                break;
        }
        const char byte = link.line.read(1)[0];
        // Left with Esc, the insert prompt did not take the reader's "C": it comes ahead of the
        // result, and read as the result it would report any recharge as done.
        if (card_reported || byte != protocol::card_in) return byte;
        card_reported = true;
    }
}

// The byte the reader sends when the card comes out, so that it does not reach the next
// operation. When the done box was left with Esc the byte may never come (the reader switched
// off, say): one wait, which Esc also ends, and the station goes back to the menu.
void take_card_out_byte(ReaderLink& link) {
    if (wait_reader_bytes(link, 1) == ReaderAnswer::OUI) link.line.read(1);
}

}  // namespace

void recharge_card(ReaderLink& link, Ledger& ledger) {
    Ui& ui = link.ui;
    show_title_bar(ui, layout::recharge_title_shading, "<  RECHARGE >");
    show_help(ui, " Aide: Recharge la puce si le code est valide");
    // Recorded before "U" goes: from then on the reader may recharge the card.
    OperationRecord record(ledger, CardOperation::recharge);
    record.start();
    record.reached_reader();
    const std::optional<char> result =
        take_recharge_result(link, send_card_command(link, protocol::recharge));
    if (!result) {
        record.end(OperationOutcome::abandoned);
        clear_work_area(ui);
        return;
    }
    if (*result == protocol::recharge_failed) {
        record.end(OperationOutcome::failed);
        show_programming_failed(link);
        return;
    }
    record.end(OperationOutcome::done);
    show_programming_done(link);
    take_card_out_byte(link);
}

}  // namespace station
