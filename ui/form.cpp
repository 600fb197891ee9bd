#include "ui/form.h"

#include <array>
#include <string_view>

#include "console/cp850.h"
#include "console/errors.h"
#include "console/keys.h"
#include "ui/message_box.h"
#include "ui/tones.h"
#include "ui/toolkit.h"

namespace station {

namespace {

constexpr int button_field = 5;
constexpr int finished_field = 6;

// One box of the form and the entry that edits it. The value line is the value between `before`
// and `after`; with a value of its full length it puts the value right at the entry position.
struct FormBox {
    int top_row, left_column;
    std::string_view label;
    std::string_view before, after;
    int entry_row, entry_column, entry_length;
    FieldKind kind;
    std::string_view help;
};

// Field 5 is the button: one line, and its entry lies on the value of field 4.
const std::array<FormBox, 6> form_boxes = {{
    {},
    {7, 20, " Ancien  code "_cp, "     ", "     ", 9, 26, 4, FieldKind::hexadecimal,
     " Help: Ancien code nécessaire pour modifier la carte, sinon utiliser EFFACEMENT "_cp},
    {7, 40, " Nouveau code "_cp, "     ", "     ", 9, 46, 4, FieldKind::hexadecimal,
     " Help: Code inscrit dans la carte et le lecteur pour fonctionnement autonome. "_cp},
    {11, 20, " Numéro CARTE "_cp, "     ", "      ", 13, 26, 3, FieldKind::decimal,
     " Help: Numéro d'identification de la carte "_cp},
    {11, 40, "Unité de temps"_cp, "  ", "s  x 64  ", 13, 43, 3, FieldKind::decimal,
     " Help:Tps en seconde multiplié par 64 unités, décomptés pendant l'utilisation ."_cp},
    {16, 25, "      PROGRAMMATION     "_cp, "", "", 13, 43, 2, FieldKind::decimal,
     " Help: Lance la programmation de tous les codes saisies impérativement. "_cp},
}};

std::string_view allowed_characters(FieldKind kind) {
    return kind == FieldKind::hexadecimal ? "0123456789ABCDEF" : "0123456789";
}

// The grid of the form: Left and Right step through the five fields and wrap round, Up and Down
// jump between the two rows of value boxes (from the button, to the card number).
int field_after_arrow(int field, const std::string& key) {
    if (key == key::left) return field > 1 ? field - 1 : button_field;
    if (key == key::right) return field < button_field ? field + 1 : 1;
    if (key == key::up) return field - 2 <= 0 ? field - 2 + 4 : field - 2;
    if (key == key::down) return field + 2 > 4 ? field + 2 - 4 : field + 2;
    return 0;
}

void draw_box(Ui& ui, const FormBox& box, std::string_view value, int colour, int background) {
    ui.message_lines[1] = std::string(box.label);
    int line_count = 1;
    if (&box != &form_boxes[button_field]) {
        ui.message_lines[2] = std::string(box.before) + std::string(value) + std::string(box.after);
        line_count = 2;
    }
    show_framed_message(ui, box.top_row, box.left_column, line_count, colour, colour, background);
}

}  // namespace

std::string zero_padded(std::string_view text, int length) {
    const auto size = static_cast<int>(text.size());
    const std::size_t zeros = size < length ? static_cast<std::size_t>(length - size) : 0;
    return std::string(zeros, '0') + std::string(text);
}

std::string enter_field(Ui& ui, int entry_row, int entry_column, int entry_length,
                        FieldKind entry_kind) {
    Screen& screen = ui.screen;
    int column = entry_column;
    std::string entered;
    for (;;) {
        wait_key(ui);
        const std::string& key = ui.menu_key;
        if (key == key::enter || key == key::tab) {
            ++ui.form_field;
            return entered;
        }
        if (key == key::esc) return key::esc;
        if (const int field = field_after_arrow(ui.form_field, key)) {
            ui.form_field = field;
            return "";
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
    for (int field = 1; field <= button_field; ++field) {
        const FormBox& box = form_boxes[field];
        if (field == 1 && old_code == OldCode::locked) {
            draw_box(ui, box, "XXXX", colour::grey, colour::blue);
        } else if (field == ui.form_field) {
            draw_box(ui, box, ui.form_values[field], colour::yellow, colour::brown);
        } else {
            draw_box(ui, box, ui.form_values[field], colour::white, colour::blue);
        }
    }
}

std::string edit_programming_form(Ui& ui, OldCode old_code) {
    if (old_code == OldCode::open) {
        show_help(ui, std::string(" Aide:  Touches valides [TAB] [ENTER] [ESC] [DEL] [ <- "_cp) +
                          '\x12' + " -> ]");
    }
    for (;;) {
        if (ui.form_field < 1 || ui.form_field > button_field)
            raise_error(error::subscript_out_of_range);
        if (old_code == OldCode::locked && ui.form_field == 1) ui.form_field = 2;
        draw_programming_form(ui, old_code);
        const int edited = ui.form_field;
        const FormBox& box = form_boxes[edited];
        if (old_code == OldCode::open) show_help(ui, box.help);
        ui.screen.set_colours(colour::yellow, colour::brown);
        const std::string result =
            enter_field(ui, box.entry_row, box.entry_column, box.entry_length, box.kind);
        if (result == key::esc) return result;
        if (!result.empty()) ui.form_values[edited] = zero_padded(result, box.entry_length);
        if (ui.form_field == finished_field) return result;
    }
}

}  // namespace station
