#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace station {
namespace {

using Keys = std::vector<std::string>;

std::string ext(int scan_code) {
    return std::string{'\0', static_cast<char>(scan_code)};
}

const std::string esc = "\x1B";
const std::string up = ext(72), down = ext(80), left = ext(75), right = ext(77), home = ext(71),
                  end = ext(79), page_up = ext(73), page_down = ext(81), ins = ext(82),
                  del = ext(83);
std::string f(int n) {
    return n <= 10 ? ext(58 + n) : ext(122 + n);
}

// Keys from bytes that all came at once, read long after the last one came.
Keys decode_all(std::string_view bytes) {
    KeyDecoder decoder;
    decoder.take(bytes, 0.0);
    Keys keys;
    for (std::string key = decoder.next_key(1.0); !key.empty(); key = decoder.next_key(1.0))
        keys.push_back(key);
    EXPECT_FALSE(decoder.pending_until()) << "bytes still held";
    return keys;
}

struct Case {
    std::string name;
    std::string bytes;
    Keys keys;
};

class KeyDecoderTable : public testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, Decodes) {
    EXPECT_EQ(decode_all(GetParam().bytes), GetParam().keys);
}

const Case cases[] = {
    // Typed characters arrive as CP850 bytes; what CP850 lacks is dropped.
    {"letters", "ab", {"a", "b"}},
    {"accented", "é", {"\x82"}},
    {"box_drawing", "═", {"\xCD"}},
    {"not_in_cp850", "€x", {"x"}},
    {"control_characters", "\x01\x1A", {"\x01", "\x1A"}},
    {"nul_is_ctrl_at", std::string(1, '\0'), {ext(3)}},
    // Backspace, Tab, Enter.
    {"delete_is_backspace", "\x7F", {"\x08"}},
    {"ctrl_h_is_backspace", "\x08", {"\x08"}},
    {"tab", "\t", {"\t"}},
    {"cr", "\r", {"\r"}},
    {"lf", "\n", {"\r"}},
    {"cr_lf_is_one_enter", "\r\n", {"\r"}},
    {"two_crs", "\r\r", {"\r", "\r"}},
    {"two_lfs", "\n\n", {"\r", "\r"}},
    {"cr_lf_lf", "\r\n\n", {"\r", "\r"}},
    // Esc alone, and Esc before what is no sequence.
    {"esc", esc, {esc}},
    {"esc_esc", esc + esc, {esc, esc}},
    {"esc_then_enter", esc + "\r", {esc, "\r"}},
    {"esc_then_accented", esc + "é", {esc, "\x82"}},
    {"esc_esc_then_up", esc + esc + "[A", {esc, up}},
    // Cursor keys in their normal, application and modified forms.
    {"csi_arrows", esc + "[A" + esc + "[B" + esc + "[D" + esc + "[C", {up, down, left, right}},
    {"ss3_arrows", esc + "OA" + esc + "OB" + esc + "OD" + esc + "OC", {up, down, left, right}},
    {"ctrl_up_is_up", esc + "[1;5A", {up}},
    {"home_end", esc + "[H" + esc + "[F" + esc + "OH" + esc + "OF", {home, end, home, end}},
    {"vt220_home_end",
     esc + "[1~" + esc + "[4~" + esc + "[7~" + esc + "[8~",
     {home, end, home, end}},
    {"editing_keys",
     esc + "[2~" + esc + "[3~" + esc + "[5~" + esc + "[6~",
     {ins, del, page_up, page_down}},
    {"ctrl_del_is_del", esc + "[3;5~", {del}},
    {"shift_tab", esc + "[Z", {ext(15)}},
    // Function keys: xterm, VT220, Linux console.
    {"ss3_f1_f4", esc + "OP" + esc + "OQ" + esc + "OR" + esc + "OS", {f(1), f(2), f(3), f(4)}},
    {"vt220_f1_f5", esc + "[11~" + esc + "[15~", {f(1), f(5)}},
    {"vt220_f6_f12",
     esc + "[17~" + esc + "[21~" + esc + "[23~" + esc + "[24~",
     {f(6), f(10), f(11), f(12)}},
    {"linux_f1_f5", esc + "[[A" + esc + "[[E", {f(1), f(5)}},
    {"shift_f1", esc + "[1;2P", {f(1)}},
    {"keypad", esc + "OM" + esc + "Op" + esc + "Oy" + esc + "Ok", {"\r", "0", "9", "+"}},
    // Alt with a letter or digit is the PC's Alt key; other Alt keys are dropped.
    {"alt_letters", esc + "q" + esc + "Q" + esc + "m", {ext(16), ext(16), ext(50)}},
    {"alt_digits", esc + "1" + esc + "0" + esc + "=", {ext(120), ext(129), ext(131)}},
    {"alt_punctuation", esc + "!a", {"a"}},
    // What is not known is one ignored key, never typed characters.
    {"unknown_number", esc + "[99~a", {"a"}},
    {"unknown_final", esc + "[1;5X" + esc + "Oz", {}},
    {"mouse_report", esc + "[<0;10;5M", {}},
    {"terminal_answer", esc + "[?1;2c", {}},
    {"intermediate", esc + "[2 q", {}},
    {"linux_unknown", esc + "[[Z", {}},
    {"unfinished_csi", esc + "[12;", {}},
    {"unfinished_ss3", esc + "O", {}},
    {"broken_off_by_control", esc + "[1\x01", {"\x01"}},
    {"broken_off_by_esc", esc + "[1" + esc + "[B", {down}},
    // Broken UTF-8.
    {"lone_lead_byte", "\xC3", {}},
    {"lead_then_ascii",
     "\xC3"
     "a",
     {"a"}},
    {"stray_continuation",
     "\x80"
     "a",
     {"a"}},
    {"overlong_ascii", "\xC0\x81", {}},
    {"mixed", "a" + esc + "[Ab", {"a", up, "b"}},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoderTable, testing::ValuesIn(cases),
                         [](const auto& test) { return test.param.name; });

TEST(KeyDecoder, LoneEscWaitsForTheRestOfASequence) {
    KeyDecoder decoder;
    decoder.take(esc, 10.0);
    EXPECT_EQ(decoder.next_key(10.01), "");
    ASSERT_TRUE(decoder.pending_until());
    EXPECT_DOUBLE_EQ(*decoder.pending_until(), 10.0 + KeyDecoder::escape_wait);
    EXPECT_FALSE(decoder.has_key());
    EXPECT_EQ(decoder.next_key(10.0 + KeyDecoder::escape_wait), esc);
    EXPECT_FALSE(decoder.pending_until());
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
    KeyDecoder decoder;
    decoder.take(esc, 0.0);
    decoder.take("[", 0.01);
    decoder.take("1;5", 0.02);
    EXPECT_EQ(decoder.next_key(0.03), "");
    decoder.take("A", 0.04);
    EXPECT_TRUE(decoder.has_key());
    EXPECT_EQ(decoder.next_key(0.04), up);
}

TEST(KeyDecoder, EscWellBeforeALetterIsEscThenTheLetter) {
    KeyDecoder decoder;
    decoder.take(esc, 0.0);
    decoder.take("x", 0.5);
    EXPECT_EQ(decoder.next_key(0.5), esc);
    EXPECT_EQ(decoder.next_key(0.5), "x");
}

TEST(KeyDecoder, LfLongAfterCrIsAnotherEnter) {
    KeyDecoder decoder;
    decoder.take("\r", 0.0);
    decoder.take("\n", 0.01);
    decoder.take("\n", 2.0);
    EXPECT_EQ(decoder.next_key(2.0), "\r");
    EXPECT_EQ(decoder.next_key(2.0), "\r");
    EXPECT_EQ(decoder.next_key(2.0), "");
}

TEST(KeyDecoder, UnfinishedSequenceIsDroppedWhenItsTimeIsUp) {
    KeyDecoder decoder;
    decoder.take(esc + "[2", 0.0);
    EXPECT_EQ(decoder.next_key(0.01), "");
    EXPECT_EQ(decoder.next_key(0.1), "");
    EXPECT_FALSE(decoder.pending_until());
    decoder.take("~", 0.2);  // the rest, far too late, is a typed character
    EXPECT_EQ(decoder.next_key(0.2), "~");
}

// A sequence that runs on without a final byte is dropped at the same byte whether its bytes came
// in one read or in many; what follows is typed characters.
TEST(KeyDecoder, OverlongSequenceIsCutAtTheSameByteHoweverItIsRead) {
    const std::string bytes = esc + "[" + std::string(70, '5') + "B";
    const Keys whole = decode_all(bytes);
    KeyDecoder decoder;
    Keys split;
    for (std::size_t pos = 0; pos < bytes.size(); pos += 10) {
        decoder.take(std::string_view(bytes).substr(pos, 10), 0.0);
        for (std::string key = decoder.next_key(0.0); !key.empty(); key = decoder.next_key(0.0))
            split.push_back(key);
    }
    for (std::string key = decoder.next_key(1.0); !key.empty(); key = decoder.next_key(1.0))
        split.push_back(key);
    EXPECT_EQ(split, whole);
    Keys typed(8, "5");  // the 64 bytes from ESC on are dropped
    typed.push_back("B");
    EXPECT_EQ(whole, typed);
}

// However the bytes are split across reads that follow each other closely, the keys are the
// same, and every key text is one character other than NUL, or NUL and a scan code.
TEST(KeyDecoder, KeysDoNotDependOnHowTheBytesAreSplit) {
    const std::vector<std::string> pieces = {
        "\x1B", "[",  "O",    "[",    "1",    "5",    ";",    "~",    "A", "P", "a", "q",   "Z",
        "\r",   "\n", "\x7F", "\xC3", "\xA9", "\xE2", "\x95", "\x80", "<", "?", " ", "\x01"};
    std::mt19937 random(850);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        const int count = static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) bytes += pieces[random() % pieces.size()];

        const Keys whole = decode_all(bytes);
        for (const std::string& key : whole) {
            const bool plain = key.size() == 1 && key[0] != '\0';
            const bool extended = key.size() == 2 && key[0] == '\0';
            EXPECT_TRUE(plain || extended) << testing::PrintToString(bytes);
        }

        KeyDecoder decoder;
        Keys split;
        double now = 0;
        for (std::size_t pos = 0; pos < bytes.size();) {
            const std::size_t length = 1 + random() % 4;
            decoder.take(std::string_view(bytes).substr(pos, length), now);
            pos += length;
            now += 0.001;
            for (std::string key = decoder.next_key(now); !key.empty(); key = decoder.next_key(now))
                split.push_back(key);
        }
        for (std::string key = decoder.next_key(now + 1); !key.empty();
             key = decoder.next_key(now + 1))
            split.push_back(key);
        ASSERT_EQ(split, whole) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace station
