#include "reader/identify.h"

#include "base/cp850.h"
#include "reader/exchange.h"
#include "reader/protocol.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/toolkit.h"

namespace station {

void identify_reader(ReaderLink& link) {
    Ui& ui = link.ui;
    const std::string digit = std::to_string(link.port);
    show_notice(ui, layout::notice_row, " ** TEST DE LA CARTE ** COM " + digit + " ");
    // Opened twice, as the station always has: the second opening is the one used.
    link.line.close();
    link.line.open(link.port);
    link.line.close();
    link.line.open(link.port);
    flush_reader_input(link);
    for (;;) {
        flush_reader_input(link);
        ReaderAnswer echo;
        while ((echo = send_command(link, protocol::identify)) == ReaderAnswer::NON)
            flush_reader_input(link);
        if (echo == ReaderAnswer::ESC) {
            wait_reader_power_on(link);
            return;
        }
        switch (wait_reader_bytes(link, protocol::identification_length)) {
            case ReaderAnswer::ESC:
                clear_work_area(ui);
                return;
            case ReaderAnswer::NON:
                continue;
            case ReaderAnswer::OUI:
                link.version = link.line.read(protocol::identification_length);
                if (link.version == protocol::first_identification) link.version = "V1.02";
                return;
        }
    }
}

void wait_reader_power_on(ReaderLink& link) {
    Ui& ui = link.ui;
    show_notice(ui, layout::notice_row, " METTRE SOUS TENSION LE LECTEUR "_cp);
    for (;;) {
        switch (wait_reader_bytes(link, protocol::power_up_length)) {
            case ReaderAnswer::OUI:  // its power-up bytes stay for the next flush
                clear_work_area(ui);
                return;
            case ReaderAnswer::NON:
                continue;
            case ReaderAnswer::ESC:
                ui.screen.clear_screen();  // in the box's yellow on brown
                return;
        }
    }
}

}  // namespace station
