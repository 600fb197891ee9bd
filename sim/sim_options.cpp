#include "sim/sim_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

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
    "  --until-eof          end at the end of standard input (otherwise only quit\n"
    "                       or a signal such as SIGTERM, SIGINT or SIGHUP ends it)\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "Commands on standard input or the control FIFO, one a line: list, status,\n"
    "choose N, insert [N], remove, off, on, auto on|off, fault NAME on|off,\n"
    "pacing on|off, noise [N], burst [N], help, quit. The log of what the reader\n"
    "saw and did goes to standard error.\n"
    "\n"
    "Exit status: 0 ended by quit, a signal or the end of input with\n"
    "--until-eof, 1 it could not start or go on (the deck, the device or its\n"
    "hang-up, the link, the FIFO), 2 bad usage. See cardreader-sim(1).\n";

namespace {

double parse_seconds(std::string_view option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0 || value > 3600)
        throw UsageError(std::string(option) + ": \"" + text +
                         "\" is not a number of seconds (0-3600)");
    return value;
}

std::size_t parse_card_number(const std::string& text) {
    std::size_t card = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), card);
    if (ec != std::errc() || end != text.data() + text.size() || card == 0)
        throw UsageError("--card: \"" + text + "\" is not a card number (1, 2, ...)");
    return card;
}

std::uint16_t parse_code(const std::string& text) {
    if (!is_card_code(text)) throw UsageError("--code: \"" + text + "\" is not four hex digits");
    return card_code_value(text);
}

std::string parse_identification(const std::string& text) {
    if (text.size() != 2) throw UsageError("--id: \"" + text + "\" is not two bytes");
    return text;
}

ReaderFault parse_fault(const std::string& text) {
    const auto fault = reader_fault_named(text);
    if (!fault) throw UsageError("--fault: no fault named \"" + text + "\"");
    return *fault;
}

using SimOption = Option<SimOptions>;
using Value = const std::string&;
constexpr bool with_value = true, alone = false;

constexpr SimOption sim_option_table[] = {
    {"--help", alone, [](SimOptions& o, Value) { o.help = true; }},
    {"-h", alone, [](SimOptions& o, Value) { o.help = true; }},
    {"--version", alone, [](SimOptions& o, Value) { o.version = true; }},
    {"--device", with_value, [](SimOptions& o, Value v) { o.device = v; }},
    {"--link", with_value, [](SimOptions& o, Value v) { o.link = v; }},
    {"--deck", with_value, [](SimOptions& o, Value v) { o.deck = v; }},
    {"--control", with_value, [](SimOptions& o, Value v) { o.control = v; }},
    {"--card", with_value, [](SimOptions& o, Value v) { o.card = parse_card_number(v); }},
    {"--manual", alone, [](SimOptions& o, Value) { o.reader.automatic_slot = false; }},
    {"--code", with_value, [](SimOptions& o, Value v) { o.reader.card_code = parse_code(v); }},
    {"--id", with_value,
     [](SimOptions& o, Value v) { o.reader.identification = parse_identification(v); }},
    {"--power-up", with_value, [](SimOptions& o, Value v) { o.reader.power_up_bytes = v; }},
    {"--off", alone, [](SimOptions& o, Value) { o.start_off = true; }},
    {"--fault", with_value, [](SimOptions& o, Value v) { o.faults.push_back(parse_fault(v)); }},
    {"--no-pacing", alone, [](SimOptions& o, Value) { o.reader.wire_pacing = false; }},
    {"--no-card-echo", alone, [](SimOptions& o, Value) { o.reader.echo_card_commands = false; }},
    {"--echo-delay", with_value,
     [](SimOptions& o, Value v) { o.reader.echo_delay = parse_seconds("--echo-delay", v); }},
    {"--card-in-delay", with_value,
     [](SimOptions& o, Value v) { o.reader.card_in_delay = parse_seconds("--card-in-delay", v); }},
    {"--card-out-delay", with_value,
     [](SimOptions& o, Value v) {
         o.reader.card_out_delay = parse_seconds("--card-out-delay", v);
     }},
    {"--until-eof", alone, [](SimOptions& o, Value) { o.until_eof = true; }},
};

}  // namespace

SimOptions parse_sim_options(const std::vector<std::string>& arguments) {
    SimOptions options;
    options.reader.wire_pacing = true;
    ArgumentReader reader(arguments);
    while (const auto argument = reader.next(sim_option_table)) {
        if (!argument->option)
            throw UsageError("unexpected argument " + argument->value + "; it takes only options");
        argument->option->take(options, argument->value);
    }
    if (options.device && options.link)
        throw UsageError("--link is for the pseudo-terminal, not with --device");
    return options;
}

}  // namespace station
