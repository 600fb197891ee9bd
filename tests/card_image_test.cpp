#include "card/card_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/errors.h"
#include "card/image_from_line.h"
#include "card/system_settings.h"

namespace station {
namespace {

using settings::code_mask_high;
using settings::code_mask_low;

// A line holding fixed bytes, for taking an image off it.
class BytesLine : public SerialLine {
  public:
    explicit BytesLine(std::string bytes) : bytes_(std::move(bytes)) {}
    void open(int) override {}
    void close() override {}
    bool is_open() const override { return true; }
    void write(std::string_view) override {}
    std::size_t waiting() override { return bytes_.size(); }
    std::string read(std::size_t count) override {
        std::string head = bytes_.substr(0, count);
        bytes_.erase(0, count);
        return head;
    }

  private:
    std::string bytes_;
};

// A written client card, with `change` applied to its image bytes.
CardImage client_image(const std::function<void(CardImage&)>& change = {}) {
    CardFields card;
    card.type_byte = client_type_byte;
    card.card_number = 1;
    card.month = 1;
    CardImage image = encode_card_image(card);
    if (change) change(image);
    return image;
}

std::uint8_t byte_at(const ProgrammingBlock& block, int position) {
    return block.bytes[position - 1];
}

TEST(ProgrammingBlock, HoldsEveryFieldAtItsPlace) {
    const ProgrammingBlock block = build_programming_block("1234", {.code = 0x5678,
                                                                    .unit_duration = 5,
                                                                    .type_byte = client_type_byte,
                                                                    .card_number = 42,
                                                                    .month = 3,
                                                                    .year = 2003});
    const std::vector<std::uint8_t> expected = {0x12,
                                                0x34,
                                                0x56 ^ code_mask_high,
                                                0x78 ^ code_mask_low,
                                                5,
                                                0x45,
                                                0x00,
                                                0x42,
                                                0x34,
                                                0x00,
                                                0x56,
                                                0x78,
                                                0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(block.bytes.begin(), block.bytes.end()), expected);
}

TEST(ProgrammingBlock, EncodesNumberTypeAndDate) {
    struct Case {
        CardType type;
        int number, month, year;
        std::uint8_t type_byte, number_first, number_second, date;
    };
    const Case cases[] = {
        {CardType::client, 7, 1, 1999, 0x45, 0x00, 0x07, 0x10},
        {CardType::master, 999, 12, 2014, 0x4D, 0x09, 0x99, 0xCF},
        {CardType::client, 0, 6, 2015, 0x45, 0x00, 0x00, 0x60},  // sixteenth year wraps to 0
        {CardType::master, 100, 10, 2025, 0x4D, 0x01, 0x00, 0xAA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const ProgrammingBlock block =
            build_programming_block("0000", {.code = 0xABCD,
                                             .unit_duration = 255,
                                             .type_byte = type_byte_of(c.type),
                                             .card_number = c.number,
                                             .month = c.month,
                                             .year = c.year});
        EXPECT_EQ(byte_at(block, 6), c.type_byte);
        EXPECT_EQ(byte_at(block, 7), c.number_first);
        EXPECT_EQ(byte_at(block, 8), c.number_second);
        EXPECT_EQ(byte_at(block, 9), c.date);
        EXPECT_EQ(byte_at(block, 5), 255);
        EXPECT_EQ(byte_at(block, 11), 0xAB);
        EXPECT_EQ(byte_at(block, 12), 0xCD);
    }
}

TEST(ProgrammingBlock, WrittenCardReadsBackAsProgrammed) {
    CardImage image;  // a blank card
    apply_programming_block(image, build_programming_block("0000", {.code = 0x0A5F,
                                                                    .unit_duration = 5,
                                                                    .type_byte = client_type_byte,
                                                                    .card_number = 42,
                                                                    .month = 3,
                                                                    .year = 2003}));
    const CardContents contents = decode_card_image(image);
    EXPECT_EQ(contents.type, CardType::client);
    EXPECT_EQ(contents.card_number, 42);
    EXPECT_EQ(contents.unit_duration, 5);
    EXPECT_EQ(contents.month, 3);
    EXPECT_EQ(contents.month_name, "Mar");
    EXPECT_EQ(contents.year, 2003);
    EXPECT_EQ(contents.errors, 0);
    EXPECT_EQ(extract_card_code(image), "0A5F");

    apply_programming_block(image, build_programming_block("0A5F", {.code = 0xFFFF,
                                                                    .unit_duration = 0,
                                                                    .type_byte = master_type_byte,
                                                                    .card_number = 1,
                                                                    .month = 1,
                                                                    .year = 2015}));
    EXPECT_EQ(decode_card_image(image).year, 1999);
    EXPECT_EQ(decode_card_image(image).type, CardType::master);
}

TEST(CardImage, DecodesEachField) {
    struct Case {
        const char* what;
        std::function<void(CardImage&)> change;
        std::function<void(const CardContents&)> check;
    };
    const Case cases[] = {
        {"manufacturer in upper-case hex",
         [](CardImage& i) { i.bytes[0] = 0x0A, i.bytes[1] = 0xbc; },
         [](const CardContents& c) { EXPECT_EQ(c.manufacturer, "0ABC"); }},
        {"master type", [](CardImage& i) { i.bytes[5] = 0x4D; },
         [](const CardContents& c) { EXPECT_EQ(c.type, CardType::master); }},
        {"blank type", [](CardImage& i) { i.bytes[5] = 0x00; },
         [](const CardContents& c) { EXPECT_EQ(c.type, CardType::unknown); }},
        {"lower-case m is not master", [](CardImage& i) { i.bytes[5] = 'm'; },
         [](const CardContents& c) { EXPECT_EQ(c.type, CardType::unknown); }},
        {"thousands nibble ignored", [](CardImage& i) { i.bytes[6] = 0x79, i.bytes[7] = 0x99; },
         [](const CardContents& c) { EXPECT_EQ(c.card_number, 999); }},
        {"nibbles above 9 read as 9", [](CardImage& i) { i.bytes[6] = 0x0A, i.bytes[7] = 0xBC; },
         [](const CardContents& c) { EXPECT_EQ(c.card_number, 999); }},
        {"only the faulty nibble is held",
         [](CardImage& i) { i.bytes[6] = 0x05, i.bytes[7] = 0x3F; },
         [](const CardContents& c) { EXPECT_EQ(c.card_number, 539); }},
        {"duration 255", [](CardImage& i) { i.bytes[4] = 0xFF; },
         [](const CardContents& c) { EXPECT_EQ(c.unit_duration, 255); }},
        {"month 0 has no name", [](CardImage& i) { i.bytes[8] = 0x04; },
         [](const CardContents& c) {
             EXPECT_EQ(c.month, 0);
             EXPECT_EQ(c.month_name, "");
             EXPECT_EQ(c.year, 2003);
         }},
        {"February in CP850", [](CardImage& i) { i.bytes[8] = 0x2F; },
         [](const CardContents& c) {
             EXPECT_EQ(c.month_name, "F\x82v");
             EXPECT_EQ(c.year, 2014);
         }},
        {"December", [](CardImage& i) { i.bytes[8] = 0xC0; },
         [](const CardContents& c) {
             EXPECT_EQ(c.month_name,
                       "D\x82"
                       "c");
         }},
        {"error nibble F", [](CardImage& i) { i.bytes[12] = 0xF0; },
         [](const CardContents& c) { EXPECT_EQ(c.errors, 0); }},
        {"error nibble 7", [](CardImage& i) { i.bytes[12] = 0x7F; },
         [](const CardContents& c) { EXPECT_EQ(c.errors, 1); }},
        {"error nibble E", [](CardImage& i) { i.bytes[12] = 0xE0; },
         [](const CardContents& c) { EXPECT_EQ(c.errors, 1); }},
        {"error nibble 0", [](CardImage& i) { i.bytes[12] = 0x0F; },
         [](const CardContents& c) { EXPECT_EQ(c.errors, 4); }},
        {"usage bits all 1",
         [](CardImage& i) { std::fill(i.bytes.begin() + 14, i.bytes.end(), 0xFF); },
         [](const CardContents& c) { EXPECT_EQ(c.units_left, 64); }},
        {"usage bits all 0",
         [](CardImage& i) { std::fill(i.bytes.begin() + 14, i.bytes.end(), 0x00); },
         [](const CardContents& c) { EXPECT_EQ(c.units_left, 0); }},
        {"usage bits scattered",
         [](CardImage& i) {
             std::fill(i.bytes.begin() + 14, i.bytes.end(), 0x00);
             i.bytes[14] = 0x80, i.bytes[21] = 0x03;
         },
         [](const CardContents& c) { EXPECT_EQ(c.units_left, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(decode_card_image(client_image(c.change)));
    }
}

TEST(CardImage, MonthPastTheTableRaisesErrorFour) {
    for (int month : {13, 14, 15}) {
        SCOPED_TRACE(month);
        const CardImage image =
            client_image([&](CardImage& i) { i.bytes[8] = static_cast<std::uint8_t>(month << 4); });
        try {
            decode_card_image(image);
            ADD_FAILURE() << "no error";
        } catch (const StationError& e) {
            EXPECT_EQ(e.code, error::month_past_end);
        }
    }
}

TEST(CardImage, BlankCardWithAnyMonthNibbleDecodes) {
    CardImage blank;
    blank.bytes.fill(0xFF);
    const CardContents contents = decode_card_image(blank);
    EXPECT_EQ(contents.type, CardType::unknown);
    EXPECT_EQ(contents.month, 15);
    EXPECT_EQ(contents.month_name, "");
}

TEST(CardImage, CodeComesBackThroughTheMasks) {
    struct Case {
        std::uint8_t high, low;
        const char* code;
    };
    for (const Case& c : {Case{0x0A, 0x00, "0A00"}, Case{0x00, 0x0A, "000A"},
                          Case{0xFF, 0xab, "FFAB"}, Case{0x12, 0x34, "1234"}}) {
        const CardImage image = client_image([&](CardImage& i) {
            i.bytes[2] = c.high ^ code_mask_high;
            i.bytes[3] = c.low ^ code_mask_low;
        });
        EXPECT_EQ(extract_card_code(image), c.code);
    }
}

TEST(CardImage, ReceivingRemovesTheImageMaskAndTakesTwentyTwoBytes) {
    CardImage sent = client_image([](CardImage& i) {
        for (std::size_t n = 0; n < i.bytes.size(); ++n)
            i.bytes[n] = static_cast<std::uint8_t>(n * 11);
    });
    std::string wire = masked_image_bytes(sent);
    EXPECT_EQ(static_cast<std::uint8_t>(wire[1]), 11 ^ settings::image_mask);
    BytesLine line(wire + "X");
    const CardImage received = receive_card_image(line);
    EXPECT_EQ(received.bytes, sent.bytes);
    EXPECT_EQ(line.waiting(), 1u);
}

TEST(CardImage, CardFieldsSurviveTheLine) {
    auto card = [](std::uint8_t type, std::uint16_t code, int number, int duration, int month,
                   int year, std::uint8_t errors, std::uint64_t usage, std::uint16_t maker) {
        CardFields f;
        f.type_byte = type, f.code = code, f.card_number = number, f.unit_duration = duration;
        f.month = month, f.year = year, f.error_bits = errors, f.usage_bits = usage;
        f.manufacturer = maker;
        return f;
    };
    const CardFields cards[] = {
        card(0x45, 0x1234, 42, 5, 3, 2003, 0xF, ~0ULL, 0x0A1B),
        card(0x4D, 0x0000, 999, 255, 12, 2014, 0x0, 0, 0xFFFF),
        card(0x45, 0xFFFF, 0, 0, 1, 1999, 0x7, 0x3FF, 0x0000),
        card(0x00, 0xBEEF, 123, 60, 0, 2010, 0xE, 0x8000000000000001ULL, 0x1234),
    };
    for (const CardFields& f : cards) {
        SCOPED_TRACE(f.card_number);
        BytesLine line(masked_image_bytes(encode_card_image(f)));
        const CardImage image = receive_card_image(line);
        const CardFields back = card_fields_of(image);
        EXPECT_EQ(back.type_byte, f.type_byte);
        EXPECT_EQ(back.code, f.code);
        EXPECT_EQ(back.card_number, f.card_number);
        EXPECT_EQ(back.unit_duration, f.unit_duration);
        EXPECT_EQ(back.month, f.month);
        EXPECT_EQ(back.year, f.year);
        EXPECT_EQ(back.error_bits, f.error_bits);
        EXPECT_EQ(back.usage_bits, f.usage_bits);
        EXPECT_EQ(back.manufacturer, f.manufacturer);

        const CardContents shown = decode_card_image(image);
        EXPECT_EQ(shown.card_number, f.card_number);
        EXPECT_EQ(shown.units_left, count_one_bits(f.usage_bits));
        EXPECT_EQ(shown.errors, 4 - count_one_bits(f.error_bits));
        EXPECT_EQ(extract_card_code(image), card_code_text(f.code));
    }
}

TEST(CardCode, TextAndValue) {
    EXPECT_EQ(card_code_text(0x0A0B), "0A0B");
    EXPECT_TRUE(is_card_code("09af"));
    EXPECT_EQ(card_code_value("09af"), 0x09AF);
    for (const char* bad : {"", "123", "12345", "12G4", "????"}) EXPECT_FALSE(is_card_code(bad));
}

TEST(CountOneBits, NibblesAndBytes) {
    const std::pair<unsigned, int> cases[] = {{0x0, 0},  {0xF, 4},  {0x7, 3}, {0xE, 3},
                                              {0x80, 1}, {0xFF, 8}, {0xA5, 4}};
    for (auto [value, bits] : cases) EXPECT_EQ(count_one_bits(value), bits) << value;
}

}  // namespace
}  // namespace station
