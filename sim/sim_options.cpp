#include "sim/sim_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace station {

const char* const sim_usage =
    "Usage: cardreader-sim [OPTION]...\n"
    "A card reader in software, on a new pseudo-terminal (or a serial device), for\n"
    "the station:\n"
    "  CARDSTATION_COM2=<the path it prints> cardstation\n"
    "\n"
    "  --link PATH          also make PATH a symbolic link to the pseudo-terminal\n"
    "  --device PATH        serve this serial device (1200 baud 8N2) instead of a\n"
    "                       pseudo-terminal\n"
    "  --deck FILE          the cards, kept in FILE (written with a small default\n"
    "                       deck when it does not exist; rewritten as cards are\n"
    "                       written and recharged); without it the default deck\n"
    "                       lives in memory only\n"
    "  --card N             the card chosen for the slot (default 1)\n"
    "  --manual             the operator inserts and removes cards (default:\n"
    "                       automatic slot)\n"
    "  --code HHHH          the reader's own card code (default 1234)\n"
    "  --id XY              its 2 identification bytes (default I1)\n"
    "  --power-up TEXT      the bytes it sends when switched on (default PRET)\n"
    "  --off                start switched off (\"on\" switches it on)\n"
    "  --fault NAME         start with a fault on; may be repeated: silent,\n"
    "                       wrong-echo, slow-echo, no-identification, short-image,\n"
    "                       recharge-failure, noise\n"
    "  --no-pacing          send at once instead of at the 1200 baud wire rate\n"
    "  --no-card-echo       do not echo \"L\" and \"U\"\n"
    "  --echo-delay S       seconds before an echo (default 0.01)\n"
    "  --card-in-delay S    seconds before the automatic slot puts the card in\n"
    "                       (default 0.5)\n"
    "  --card-out-delay S   seconds before it takes the card out after the answer\n"
    "                       (default 1)\n"
    "  --control PATH       also read commands from this FIFO (created when\n"
    "                       missing)\n"
    "  --until-eof          end at the end of standard input (otherwise only quit,\n"
    "                       SIGTERM, SIGINT or SIGHUP end it)\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "Commands on standard input or the control FIFO, one a line: list, status,\n"
    "choose N, insert [N], remove, off, on, auto on|off, fault NAME on|off,\n"
    "pacing on|off, noise [N], burst [N], help, quit. The log of what the reader\n"
    "saw and did goes to standard error.\n"
    "\n"
    "Exit status: 0 ended by quit, SIGTERM, SIGINT, SIGHUP or the end of input\n"
    "with --until-eof, 1 it could not start or go on (the deck, the device, the\n"
    "link, the FIFO), 2 bad usage. See cardreader-sim(1).\n";

namespace {

double parse_seconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0 || value > 3600)
        throw UsageError(option + ": \"" + text + "\" is not a number of seconds (0-3600)");
    return value;
}

}  // namespace

SimOptions parse_sim_options(const std::vector<std::string>& arguments) {
    SimOptions options;
    options.reader.wire_pacing = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::optional<std::string> inline_value;
        if (const auto equals = option.find('=');
            option.starts_with("--") && equals != std::string::npos) {
            inline_value = option.substr(equals + 1);
            option.erase(equals);
        }
        auto value = [&]() -> std::string {
            if (inline_value) return *std::exchange(inline_value, std::nullopt);
            if (i + 1 >= arguments.size()) throw UsageError(option + " needs a value");
            return arguments[++i];
        };

        if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--version") {
            options.version = true;
        } else if (option == "--device") {
            options.device = value();
        } else if (option == "--link") {
            options.link = value();
        } else if (option == "--deck") {
            options.deck = value();
        } else if (option == "--control") {
            options.control = value();
        } else if (option == "--card") {
            const std::string text = value();
            std::size_t card = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), card);
            if (ec != std::errc() || end != text.data() + text.size() || card == 0)
                throw UsageError("--card: \"" + text + "\" is not a card number (1, 2, ...)");
            options.card = card;
        } else if (option == "--manual") {
            options.reader.automatic_slot = false;
        } else if (option == "--code") {
            const std::string text = value();
            if (!is_card_code(text))
                throw UsageError("--code: \"" + text + "\" is not four hex digits");
            options.reader.card_code = card_code_value(text);
        } else if (option == "--id") {
            const std::string text = value();
            if (text.size() != 2) throw UsageError("--id: \"" + text + "\" is not two bytes");
            options.reader.identification = text;
        } else if (option == "--power-up") {
            options.reader.power_up_bytes = value();
        } else if (option == "--off") {
            options.start_off = true;
        } else if (option == "--fault") {
            const std::string text = value();
            const auto fault = reader_fault_named(text);
            if (!fault) throw UsageError("--fault: no fault named \"" + text + "\"");
            options.faults.push_back(*fault);
        } else if (option == "--no-pacing") {
            options.reader.wire_pacing = false;
        } else if (option == "--no-card-echo") {
            options.reader.echo_card_commands = false;
        } else if (option == "--echo-delay") {
            options.reader.echo_delay = parse_seconds(option, value());
        } else if (option == "--card-in-delay") {
            options.reader.card_in_delay = parse_seconds(option, value());
        } else if (option == "--card-out-delay") {
            options.reader.card_out_delay = parse_seconds(option, value());
        } else if (option == "--until-eof") {
            options.until_eof = true;
        } else if (option.starts_with("-")) {
            throw UsageError("unknown option " + arguments[i]);
        } else {
            throw UsageError("unexpected argument " + arguments[i] + "; it takes only options");
        }
        if (inline_value) throw UsageError(option + " takes no value");
    }
    if (options.device && options.link)
        throw UsageError("--link is for the pseudo-terminal, not with --device");
    return options;
}

}  // namespace station
