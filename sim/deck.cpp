#include "sim/deck.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "base/errors.h"
#include "base/files.h"

namespace station {

namespace {

std::uint64_t usage_bits_for_units(int units) {
    return units >= 64 ? ~0ULL : (1ULL << units) - 1;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool parse_number(std::string_view text, int base, long long low, long long high,
                  long long& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// A number of `base` in low..high, into `field`; false, leaving it, for anything else.
template <typename Field>
bool read_number(std::string_view text, int base, long long low, long long high, Field& field) {
    long long value = 0;
    if (!parse_number(text, base, low, high, value)) return false;
    field = static_cast<Field>(value);
    return true;
}

// The words of type=, and the type bytes they stand for.
constexpr std::pair<std::string_view, std::uint8_t> type_words[] = {
    {"MASTER", master_type_byte}, {"CLIENT", client_type_byte}, {"BLANK", 0x00}};

// A card line as it is read: the card, and which of the fields that one needs or that exclude
// each other it has given.
struct CardLine {
    CardFields card;
    bool has_type = false, has_units = false, has_usage = false;
};

bool read_type(std::string_view value, CardLine& line) {
    const std::string word = upper(value);
    line.has_type = true;
    for (const auto& [name, type_byte] : type_words) {
        if (word != name) continue;
        line.card.type_byte = type_byte;
        return true;
    }
    return word.size() == 4 && word.starts_with("0X") &&
           read_number(std::string_view(word).substr(2), 16, 0, 255, line.card.type_byte);
}

bool read_code(std::string_view value, std::uint16_t& code) {
    if (!is_card_code(value)) return false;
    code = card_code_value(value);
    return true;
}

// The card keeps the year as year_on_card does: a later year is kept as the station will read it
// back.
bool read_date(std::string_view value, CardLine& line) {
    const auto dash = value.find('-');
    int year = 0;
    if (dash == std::string_view::npos ||
        !read_number(value.substr(0, dash), 10, 0, 15, line.card.month) ||
        !read_number(value.substr(dash + 1), 10, first_card_year, 9999, year))
        return false;
    line.card.year = year_on_card(year);
    return true;
}

bool read_units(std::string_view value, CardLine& line) {
    int units = 0;
    if (!read_number(value, 10, 0, 64, units)) return false;
    line.card.usage_bits = usage_bits_for_units(units);
    line.has_units = true;
    return true;
}

bool read_usage(std::string_view value, CardLine& line) {
    unsigned long long bits = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), bits, 16);
    if (value.size() != 16 || ec != std::errc() || end != value.data() + value.size())
        return false;
    line.card.usage_bits = bits;
    line.has_usage = true;
    return true;
}

// A field of a card line: its key, what its value must be, and how the value goes into the card
// (false for a value that is not one).
struct DeckField {
    std::string_view key;
    const char* expected;
    bool (*read)(std::string_view value, CardLine& line);
};

using Value = std::string_view;

constexpr DeckField deck_fields[] = {
    {"type", "MASTER, CLIENT, BLANK or a type byte such as 0x41", read_type},
    {"code", "four hex digits", [](Value v, CardLine& l) { return read_code(v, l.card.code); }},
    {"manufacturer", "four hex digits",
     [](Value v, CardLine& l) { return read_code(v, l.card.manufacturer); }},
    {"number", "a number 0-999",
     [](Value v, CardLine& l) {
         return read_number(v, 10, 0, highest_card_number, l.card.card_number);
     }},
    {"duration", "seconds 0-255",
     [](Value v, CardLine& l) {
         return read_number(v, 10, 0, longest_unit_duration, l.card.unit_duration);
     }},
    {"date", "MM-YYYY with month 0-15 and a year from 1999", read_date},
    {"error_bits", "one hex digit",
     [](Value v, CardLine& l) { return read_number(v, 16, 0, 15, l.card.error_bits); }},
    {"units", "units 0-64", read_units},
    {"usage", "16 hex digits", read_usage},
};

// Parses one card line (comment removed); throws a message without the line number.
CardFields parse_card(std::string_view text) {
    CardLine line;
    std::istringstream tokens{std::string(text)};
    for (std::string token; tokens >> token;) {
        const auto equals = token.find('=');
        if (equals == std::string::npos) throw DeckError("\"" + token + "\" is not key=value");
        const std::string_view key = std::string_view(token).substr(0, equals);
        const auto field = std::ranges::find(deck_fields, key, &DeckField::key);
        if (field == std::end(deck_fields))
            throw DeckError("unknown field \"" + std::string(key) + "\"");
        if (!field->read(std::string_view(token).substr(equals + 1), line))
            throw DeckError(token + ": expected " + field->expected);
    }
    if (!line.has_type) throw DeckError("a card needs type=");
    if (line.has_units && line.has_usage) throw DeckError("give units= or usage=, not both");
    return line.card;
}

}  // namespace

Deck parse_deck(std::string_view text) {
    Deck deck;
    std::vector<std::string> pending;
    int line_number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++line_number;
        // CR LF and stray CRs before the LF alike: a line saved keeps none of them.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const auto hash = line.find('#');
        const std::string_view fields = trim(line.substr(0, hash));
        if (fields.empty()) {
            pending.emplace_back(line);
            continue;
        }
        DeckCard card;
        try {
            card.fields = parse_card(fields);
        } catch (const DeckError& e) {
            throw DeckError("line " + std::to_string(line_number) + ": " + e.what());
        }
        if (hash != std::string_view::npos) card.note = trim(line.substr(hash + 1));
        card.lines_before = std::move(pending);
        pending.clear();
        deck.cards.push_back(std::move(card));
    }
    deck.closing_lines = std::move(pending);
    return deck;
}

std::string format_deck_card(const CardFields& card) {
    char raw[8];
    std::snprintf(raw, sizeof raw, "0x%02X", card.type_byte);
    std::string type = raw;
    for (const auto& [name, type_byte] : type_words)
        if (card.type_byte == type_byte) type = name;
    std::string usage;
    const int units = count_one_bits(card.usage_bits);
    if (card.usage_bits == usage_bits_for_units(units)) {
        usage = "units=" + std::to_string(units);
    } else {
        char bits[32];
        std::snprintf(bits, sizeof bits, "usage=%016llX",
                      static_cast<unsigned long long>(card.usage_bits));
        usage = bits;
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "type=%s code=%s number=%03d duration=%03d date=%02d-%04d error_bits=%X %s "
                  "manufacturer=%s",
                  type.c_str(), card_code_text(card.code).c_str(), card.card_number,
                  card.unit_duration, card.month, card.year, card.error_bits, usage.c_str(),
                  card_code_text(card.manufacturer).c_str());
    return text;
}

std::string format_deck(const Deck& deck) {
    std::string text;
    auto add_lines = [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) text += line + "\n";
    };
    for (const DeckCard& card : deck.cards) {
        add_lines(card.lines_before);
        text += format_deck_card(card.fields);
        if (!card.note.empty()) text += "  # " + card.note;
        text += "\n";
    }
    add_lines(deck.closing_lines);
    return text;
}

Deck load_deck(const std::filesystem::path& path) {
    // Through the station's own reading, which takes nothing but a regular file: a pipe or a
    // device would never end, and a directory is no deck.
    std::string text;
    try {
        text = read_whole_file(path);
    } catch (const StationError& failure) {
        throw DeckError("cannot read " + path.string() + ": " +
                        std::string(error_meaning(failure.code)));
    }
    try {
        return parse_deck(text);
    } catch (const DeckError& e) {
        throw DeckError(path.string() + ", " + e.what());
    }
}

void save_deck(const Deck& deck, const std::filesystem::path& path) {
    // The station's own safe replacement: a temporary file beside the deck, synced, renamed over.
    try {
        replace_file(path, format_deck(deck), 0644);
    } catch (const StationError& failure) {
        throw DeckError("cannot write " + path.string() + ": " +
                        std::string(error_meaning(failure.code)));
    }
}

Deck default_deck(std::uint16_t reader_code, int month, int year) {
    auto card = [&](std::uint8_t type, std::uint16_t code, int number, int duration, int units,
                    std::uint8_t error_bits, std::string note) {
        DeckCard c;
        c.fields.type_byte = type;
        c.fields.code = code;
        c.fields.card_number = number;
        c.fields.unit_duration = duration;
        c.fields.month = month;
        c.fields.year = year_on_card(year);
        c.fields.usage_bits = usage_bits_for_units(units);
        c.fields.error_bits = error_bits;
        c.fields.manufacturer = 0x0A1B;
        c.note = std::move(note);
        return c;
    };
    Deck deck;
    deck.cards = {
        card(client_type_byte, reader_code, 1, 60, 64, 0xF, "a full client card"),
        card(client_type_byte, reader_code, 2, 30, 5, 0xE,
             "a client card nearly used up, one error"),
        card(master_type_byte, reader_code, 0, 255, 64, 0xF, "the master card of this site"),
        card(0x00, 0x0000, 0, 0, 0, 0x0, "a blank card"),
        card(client_type_byte, static_cast<std::uint16_t>(reader_code ^ 0xFFFF), 7, 60, 64, 0xF,
             "a client card of another site: this reader refuses it"),
    };
    deck.cards[3].fields.month = 0;  // nothing was ever written into the blank card
    deck.cards[3].fields.year = first_card_year;
    deck.cards.front().lines_before = {
        "# Cards of the simulated reader: one card a line, key=value fields, '#' starts a comment.",
        "# The simulator rewrites this file when it writes or recharges a card."};
    return deck;
}

}  // namespace station
