// Field entry and the programming form, run on the fake platform as the operator meets them.
#include "ui/form.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/cp850.h"
#include "base/errors.h"
#include "tests/harness/fake_platform.h"
#include "tests/harness/screen_check.h"
#include "tests/harness/session.h"
#include "ui/toolkit.h"

namespace station {
namespace {

using namespace testing;
using enum FormField;

std::size_t index_of(FormField field) {
    return static_cast<std::size_t>(field);
}

struct FormTest : ::testing::Test {
    FakePlatform platform{"/tmp"};
    Ui ui{platform};
    const Legend legend{std::nullopt, station_colour_names};

    FormTest() {
        ui.form_values.old_code = "????";
        ui.form_values.new_code = "????";
        ui.form_values.card_number = "042";
        ui.form_values.unit_duration = "030";
        ui.form_field = old_code;
        clear_work_area(ui);
    }

    long reject_tones() const {
        return std::count(platform.sounds().begin(), platform.sounds().end(), tone(110, 1));
    }

    // The box of `field` is drawn in the colours the legend names `colours`, frame and text
    // alike.
    ::testing::AssertionResult box_is_in(FormField field, const std::string& colours) {
        struct Box {
            int top, left, bottom, right;
        } const boxes[] = {
            {7, 20, 10, 35}, {7, 40, 10, 55}, {11, 20, 14, 35}, {11, 40, 14, 55}, {16, 25, 18, 50}};
        const Box& box = boxes[index_of(field)];
        for (int row = box.top; row <= box.bottom; ++row) {
            const std::string text = text_at(ui.screen, row, box.left, box.right);
            if (auto same =
                    row_is(ui.screen, legend, row, "{" + colours + ":" + text + "}", box.left);
                !same)
                return same << "(box of field " << index_of(field) + 1 << ")";
        }
        return ::testing::AssertionSuccess();
    }
};

const char* const form_with_untouched_values = R"(






                   {b:┌──────────────┐}    {w:┌──────────────┐}
                   {b:│ Ancien  code │}    {w:│ Nouveau code │}
                   {b:│     ????     │}    {w:│     ????     │}
                   {b:└──────────────┘}    {w:└──────────────┘}
                   {w:┌──────────────┐}    {w:┌──────────────┐}
                   {w:│ Numéro CARTE │}    {w:│Unité de temps│}
                   {w:│     042      │}    {w:│  030s  x 64  │}
                   {w:└──────────────┘}    {w:└──────────────┘}

                        {w:┌────────────────────────┐}
                        {w:│      PROGRAMMATION     │}
                        {w:└────────────────────────┘}






{h: Help: Ancien code nécessaire pour modifier la carte, sinon utiliser EFFACEMENT })";

TEST_F(FormTest, EveryKeyThatEndsAnEntryMovesTheFieldAsTheGridSays) {
    const std::string keys[] = {key::enter, key::tab, key::left, key::right, key::up, key::down};
    // From each field: the field after Enter, Tab, Left, Right, Up and Down.
    const FormField moves[5][6] = {
        {new_code, new_code, button, new_code, card_number, card_number},
        {card_number, card_number, old_code, card_number, unit_duration, unit_duration},
        {unit_duration, unit_duration, new_code, unit_duration, old_code, old_code},
        {button, button, card_number, button, new_code, new_code},
        {finished, finished, unit_duration, old_code, card_number, card_number}};
    for (const FormField from : boxed_fields) {
        for (int k = 0; k < 6; ++k) {
            const std::size_t field = index_of(from) + 1;
            ui.form_field = from;
            platform.queue_keys({"7", keys[k]});
            const std::string entered = enter_field(ui, 13, 26, 3, FieldKind::decimal).typed;
            EXPECT_EQ(ui.form_field, moves[index_of(from)][k])
                << "from field " << field << ", key " << k;
            // Enter and Tab hand over what was typed; an arrow drops it.
            EXPECT_EQ(entered, k < 2 ? "7" : "") << "from field " << field << ", key " << k;
        }
    }
    EXPECT_EQ(reject_tones(), 0);
}

TEST_F(FormTest, EntryTakesOnlyItsKindAndLengthAndEveryRefusalCostsTheRejectTone) {
    struct Case {
        const char* what;
        FieldKind kind;
        std::vector<std::string> keys;
        FieldEntry entered;  // what enter_field hands back
        std::string echo;    // the field on screen afterwards, from its entry column
        long rejects;
    } const cases[] = {
        {"a fifth digit",
         FieldKind::hexadecimal,
         {"1", "2", "3", "4", "5", key::enter},
         {"1234"},
         "1234",
         1},
        {"lower-case hex letters",
         FieldKind::hexadecimal,
         {"a", "f", key::enter},
         {"AF"},
         "AF--",
         0},
        {"G in a code", FieldKind::hexadecimal, {"g", "G", "0", key::enter}, {"0"}, "0---", 2},
        {"letters in a number", FieldKind::decimal, {"a", "F", "5", key::tab}, {"5"}, "5--", 2},
        {"Del and a function key",
         FieldKind::hexadecimal,
         {key::del, key::f1, key::enter},
         {""},
         "????",
         2},
        {"an accented letter", FieldKind::decimal, {"\x82", "1", key::enter}, {"1"}, "1--", 1},
        {"Backspace on nothing typed",
         FieldKind::hexadecimal,
         {key::backspace, key::enter},
         {""},
         "????",
         0},
        {"Backspace after one character",
         FieldKind::hexadecimal,
         {"1", key::backspace, key::enter},
         {""},
         "----",
         0},
        {"Backspace then more",
         FieldKind::decimal,
         {"1", "2", key::backspace, "3", key::enter},
         {"13"},
         "13-",
         0},
        {"Esc after typing", FieldKind::hexadecimal, {"1", "2", key::esc}, {"", true}, "12--", 0},
        {"an arrow after typing", FieldKind::decimal, {"1", "2", key::up}, {""}, "12-", 0},
    };
    for (const Case& c : cases) {
        const int length = c.kind == FieldKind::hexadecimal ? 4 : 3;
        ui.screen.move_cursor(9, 26);
        ui.screen.write_text(c.kind == FieldKind::hexadecimal ? "????" : "???");
        platform.clear_sounds();
        ui.form_field = old_code;
        platform.queue_keys(c.keys);
        ui.screen.set_colours(colour::yellow, colour::brown);
        EXPECT_EQ(enter_field(ui, 9, 26, length, c.kind), c.entered) << c.what;
        std::string echo = c.echo;
        if (c.kind == FieldKind::decimal && echo == "????") echo = "???";
        EXPECT_TRUE(row_is(ui.screen, 9, echo, 26)) << c.what;
        EXPECT_EQ(reject_tones(), c.rejects) << c.what;
        EXPECT_FALSE(platform.keys_waiting()) << c.what;
    }
}

// A paste costs one blip however many of its keys are refused, so an Esc right behind it acts at
// once; a refused key typed on its own still waits for the blip before it and has its own.
TEST_F(FormTest, APasteOfRefusedKeysCostsOneBlipAndEscBehindItActsAtOnce) {
    struct Case {
        const char* what;
        std::vector<std::string> pasted, typed;
        FieldEntry entered;
        long rejects;
    } const cases[] = {
        {"a thousand refused keys", std::vector<std::string>(1000, "G"), {key::esc}, {"", true}, 1},
        {"a field's worth, then refused keys",
         [] {
             std::vector<std::string> keys = {"1", "2", "3", "4"};
             keys.insert(keys.end(), 1000, "5");
             return keys;
         }(),
         {key::enter},
         {"1234"},
         1},
        {"the paste, then a refused key typed",
         std::vector<std::string>(50, "G"),
         {"g", key::esc},
         {"", true},
         2},
    };
    for (const Case& c : cases) {
        platform.clear_sounds();
        const double start = platform.monotonic_seconds() + 10;  // the last blip long over
        platform.set_now(start);
        std::vector<std::string> pasted = c.pasted;
        platform.queue_burst(pasted);
        platform.queue_keys(c.typed);
        ui.screen.set_colours(colour::yellow, colour::brown);
        EXPECT_EQ(enter_field(ui, 9, 26, 4, FieldKind::hexadecimal), c.entered) << c.what;
        EXPECT_EQ(reject_tones(), c.rejects) << c.what;
        // No key waited for more than the blips it heard.
        EXPECT_LE(platform.monotonic_seconds() - start,
                  static_cast<double>(c.rejects - 1) / 18.2 + 1e-9)
            << c.what;
    }
}

TEST_F(FormTest, EachFieldHasItsHighlightedBoxAndItsHelpLine) {
    Session session(platform, [&] { edit_programming_form(ui); });
    EXPECT_TRUE(screen_is(ui.screen, legend, form_with_untouched_values));
    const char* const help_lines[] = {
        " Help: Ancien code nécessaire pour modifier la carte, sinon utiliser EFFACEMENT ",
        " Help: Code inscrit dans la carte et le lecteur pour fonctionnement autonome. ",
        " Help: Numéro d'identification de la carte ",
        " Help:Tps en seconde multiplié par 64 unités, décomptés pendant l'utilisation .",
        " Help: Lance la programmation de tous les codes saisies impérativement. ",
    };
    for (const FormField active : boxed_fields) {
        for (const FormField field : boxed_fields)
            EXPECT_TRUE(box_is_in(field, field == active ? "b" : "w"));
        EXPECT_TRUE(
            rows_are(ui.screen, legend, 25, "{h:" + std::string(help_lines[index_of(active)])));
        session.press(key::right);
    }
    // The first help line is a full row: nothing has scrolled.
    EXPECT_TRUE(row_is(ui.screen, 7, "                   ┌──────────────┐"));
}

TEST_F(FormTest, EnterOrTabCommitsZeroPaddedAndTheBoxesShowIt) {
    std::string result = "unset";
    Session session(platform, [&] { result = edit_programming_form(ui); });

    session.press(key::enter);  // the old code untouched
    EXPECT_EQ(ui.form_values.old_code, "????");
    EXPECT_TRUE(box_is_in(new_code, "b"));

    session.type("a");
    EXPECT_TRUE(row_is(ui.screen, legend, 9, "{b:│     A---     │}", 40));
    session.press(key::enter);
    EXPECT_EQ(ui.form_values.new_code, "000A");
    EXPECT_TRUE(row_is(ui.screen, 9, "│     000A     │", 40));
    EXPECT_TRUE(box_is_in(new_code, "w"));
    EXPECT_TRUE(box_is_in(card_number, "b"));

    session.type("5");
    session.press(key::tab);
    EXPECT_EQ(ui.form_values.card_number, "005");
    EXPECT_TRUE(row_is(ui.screen, 13, "│     005      │", 20));

    session.type("300");
    session.press(key::up);  // dropped: the new code comes back with its value
    EXPECT_EQ(ui.form_values.unit_duration, "030");
    EXPECT_TRUE(row_is(ui.screen, 13, "│  030s  x 64  │", 40));
    EXPECT_TRUE(box_is_in(new_code, "b"));

    session.type("1");
    session.press(key::up);  // typing in the new code and then Up: the duration, nothing kept
    EXPECT_EQ(ui.form_values.new_code, "000A");
    EXPECT_TRUE(box_is_in(unit_duration, "b"));

    session.press(key::tab);  // to the button
    session.type("12");
    EXPECT_TRUE(row_is(ui.screen, 13, "│  12", 40));  // over the unit duration
    session.type("3");
    EXPECT_FALSE(session.ended());
    session.press(key::enter);
    ASSERT_TRUE(session.ended());
    EXPECT_EQ(result, "12");
    EXPECT_EQ(ui.form_values.button, "12");
    EXPECT_EQ(ui.form_field, finished);
    EXPECT_EQ(reject_tones(), 1);
}

TEST_F(FormTest, TheButtonEndsTheFormOnTabOrEnterAndKeepsWhatWasTypedOnIt) {
    struct Case {
        std::vector<std::string> keys;
        std::string result, value;  // the form's result as typed; the value padded
    } const cases[] = {
        {{key::tab}, "", "old"}, {{key::enter}, "", "old"}, {{"7", key::tab}, "7", "07"}};
    for (const Case& c : cases) {
        ui.form_field = button;
        ui.form_values.button = "old";
        platform.queue_keys(c.keys);
        EXPECT_EQ(edit_programming_form(ui), c.result);
        EXPECT_EQ(ui.form_field, finished);
        EXPECT_EQ(ui.form_values.button, c.value);
    }
}

TEST_F(FormTest, EscEndsTheFormAtOnceFromAnyField) {
    for (const FormField field : boxed_fields) {
        ui.form_field = field;
        platform.queue_keys({"1", key::esc});
        EXPECT_EQ(edit_programming_form(ui), "\x1b");
        EXPECT_EQ(ui.form_field, field);
    }
    EXPECT_EQ(ui.form_values.old_code, "????");
    EXPECT_EQ(ui.form_values.card_number, "042");
}

TEST_F(FormTest, LockedOldCodeIsGreyShowsXXXXAndCannotBeEntered) {
    ui.form_values.old_code = "1234";
    ui.help_text = "kept";
    show_help_line(ui);
    ui.form_field = new_code;
    Session session(platform, [&] { edit_programming_form(ui, OldCode::locked); });
    EXPECT_TRUE(row_is(ui.screen, 8, "│ Ancien  code │", 20));
    EXPECT_TRUE(row_is(ui.screen, 9, "│     XXXX     │", 20));
    EXPECT_TRUE(box_is_in(old_code, "g"));
    EXPECT_TRUE(box_is_in(new_code, "b"));
    EXPECT_TRUE(row_is(ui.screen, 25, "kept  "));

    session.press(key::left);  // to the old code, which hands over to the new code
    EXPECT_TRUE(box_is_in(old_code, "g"));
    EXPECT_TRUE(box_is_in(new_code, "b"));
    for (int i = 0; i < 3; ++i) session.press(key::right);
    EXPECT_TRUE(box_is_in(button, "b"));
    session.press(key::right);  // from the button round to the old code, that is the new code
    EXPECT_TRUE(box_is_in(new_code, "b"));
    session.press(key::down);
    session.press(key::up);  // the duration, then the new code again
    EXPECT_TRUE(box_is_in(new_code, "b"));
    EXPECT_TRUE(row_is(ui.screen, 25, "kept  "));
    EXPECT_EQ(ui.form_values.old_code, "1234");
    session.press(key::esc);
    EXPECT_TRUE(session.ended());
}

TEST_F(FormTest, AFieldOutsideTheFormIsAnError) {
    ui.form_field = finished;
    try {
        edit_programming_form(ui);
        FAIL() << "no error";
    } catch (const StationError& e) {
        EXPECT_EQ(e.code, error::subscript_out_of_range);
    }
}

}  // namespace
}  // namespace station
