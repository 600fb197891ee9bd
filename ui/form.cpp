#include "ui/form.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "base/cp850.h"
#include "base/errors.h"
#include "console/keys.h"
#include "ui/message_box.h"
#include "ui/tones.h"
#include "ui/toolkit.h"

namespace station {

namespace {

// One box of the form and the entry that edits it. The value line is the value between `before`
// and `after`; with a value of its full length it puts the value right at the entry position.
// The button has no value line.
struct FormBox {
    int top_row, left_column;
    std::string_view label;
    bool has_value_line;
    std::string_view before, after;
    int entry_row, entry_column, entry_length;
    FieldKind kind;
    std::string_view help;
};

// In the order of the fields. The button's entry lies on the value of the unit duration.
const std::array<FormBox, boxed_fields.size()> form_boxes = {{
    {7, 20, " Ancien  code "_cp, true, "     ", "     ", 9, 26, 4, FieldKind::hexadecimal,
     " Help: Ancien code nécessaire pour modifier la carte, sinon utiliser EFFACEMENT "_cp},
    {7, 40, " Nouveau code "_cp, true, "     ", "     ", 9, 46, 4, FieldKind::hexadecimal,
     " Help: Code inscrit dans la carte et le lecteur pour fonctionnement autonome. "_cp},
    {11, 20, " Numéro CARTE "_cp, true, "     ", "      ", 13, 26, 3, FieldKind::decimal,
     " Help: Numéro d'identification de la carte "_cp},
    {11, 40, "Unité de temps"_cp, true, "  ", "s  x 64  ", 13, 43, 3, FieldKind::decimal,
     " Help:Tps en seconde multiplié par 64 unités, décomptés pendant l'utilisation ."_cp},
    {16, 25, "      PROGRAMMATION     "_cp, false, "", "", 13, 43, 2, FieldKind::decimal,
     " Help: Lance la programmation de tous les codes saisies impérativement. "_cp},
}};

// The grid of the form, in the order of the fields: Left and Right step through the five fields
// and wrap round, Up and Down jump between the two rows of value boxes (from the button, to the
// card number).
struct ArrowMoves {
    FormField left, right, up, down;
};
constexpr std::array<ArrowMoves, boxed_fields.size()> arrow_moves = [] {
    using enum FormField;
    return std::array<ArrowMoves, boxed_fields.size()>{{
        {button, new_code, card_number, card_number},
        {old_code, card_number, unit_duration, unit_duration},
        {new_code, unit_duration, old_code, old_code},
        {card_number, button, new_code, new_code},
        {unit_duration, old_code, card_number, card_number},
    }};
}();

std::size_t index_of(FormField field) {
    return static_cast<std::size_t>(field);
}

const FormBox& box_of(FormField field) {
    return form_boxes[index_of(field)];
}

// The active box is the station's usual yellow on brown, the others white on blue, and a locked
// old code grey on blue.
constexpr BoxColours other_box{colour::white, colour::white, colour::blue};
constexpr BoxColours locked_box{colour::grey, colour::grey, colour::blue};

std::string_view allowed_characters(FieldKind kind) {
    return kind == FieldKind::hexadecimal ? "0123456789ABCDEF" : "0123456789";
}

// Where an arrow key leads from `field`; none for any other key.
std::optional<FormField> field_after_arrow(FormField field, const std::string& key) {
    const ArrowMoves& moves = arrow_moves[index_of(field)];
    if (key == key::left) return moves.left;
    if (key == key::right) return moves.right;
    if (key == key::up) return moves.up;
    if (key == key::down) return moves.down;
    return std::nullopt;
}

void draw_box(Ui& ui, const FormBox& box, std::string_view value, BoxColours colours) {
    std::vector<std::string> lines = {std::string(box.label)};
    if (box.has_value_line)
        lines.push_back(std::string(box.before) + std::string(value) + std::string(box.after));
    show_framed_message(ui, box.top_row, box.left_column, lines, colours);
}

}  // namespace

std::string zero_padded(std::string_view text, int length) {
    const auto size = static_cast<int>(text.size());
    const std::size_t zeros = size < length ? static_cast<std::size_t>(length - size) : 0;
    return std::string(zeros, '0') + std::string(text);
}

FieldEntry enter_field(Ui& ui, int entry_row, int entry_column, int entry_length,
                       FieldKind entry_kind) {
    Screen& screen = ui.screen;
    int column = entry_column;
    std::string entered;
    for (;;) {
        const std::string key = wait_key(ui);
        if (key == key::enter || key == key::tab) {
            ui.form_field = static_cast<FormField>(index_of(ui.form_field) + 1);
            return {entered};
        }
        if (key == key::esc) return {.typed = {}, .escaped = true};
        if (const std::optional<FormField> field = field_after_arrow(ui.form_field, key)) {
            ui.form_field = *field;
            return {};
        }
        if (key == key::backspace) {
            if (entered.empty()) continue;
            screen.move_cursor(entry_row, --column);
            screen.write_text("-");
            entered.pop_back();
            continue;
        }
        if (static_cast<int>(entered.size()) >= entry_length || key.size() != 1 ||
            allowed_characters(entry_kind).find(key[0]) == std::string_view::npos) {
            reject_tone(ui.platform);
            continue;
        }
        if (entered.empty()) {
            // The first character typed blanks the old value.
            screen.move_cursor(entry_row, entry_column);
            screen.write_text(std::string(static_cast<std::size_t>(entry_length), '-'));
        }
        entered += key;
        screen.move_cursor(entry_row, column++);
        screen.write_text(key);
    }
}

void draw_programming_form(Ui& ui, OldCode old_code) {
    for (const FormField field : boxed_fields) {
        const FormBox& box = box_of(field);
        if (field == FormField::old_code && old_code == OldCode::locked) {
            draw_box(ui, box, "XXXX", locked_box);
        } else if (field == ui.form_field) {
            draw_box(ui, box, ui.form_values[field], yellow_on_brown);
        } else {
            draw_box(ui, box, ui.form_values[field], other_box);
        }
    }
}

std::string edit_programming_form(Ui& ui, OldCode old_code) {
    if (old_code == OldCode::open) {
        show_help(ui, std::string(" Aide:  Touches valides [TAB] [ENTER] [ESC] [DEL] [ <- "_cp) +
                          cp850::up_down_arrow + " -> ]");
    }
    for (;;) {
        if (index_of(ui.form_field) >= form_boxes.size())
            raise_error(error::subscript_out_of_range);
        if (old_code == OldCode::locked && ui.form_field == FormField::old_code)
            ui.form_field = FormField::new_code;
        draw_programming_form(ui, old_code);
        const FormField edited = ui.form_field;
        const FormBox& box = box_of(edited);
        if (old_code == OldCode::open) show_help(ui, box.help);
        ui.screen.set_colours(colour::yellow, colour::brown);
        const FieldEntry entry =
            enter_field(ui, box.entry_row, box.entry_column, box.entry_length, box.kind);
        if (entry.escaped) return key::esc;
        if (!entry.typed.empty())
            ui.form_values[edited] = zero_padded(entry.typed, box.entry_length);
        if (ui.form_field == FormField::finished) return entry.typed;
    }
}

}  // namespace station
