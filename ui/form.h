// The programming form: five boxes (old code, new code, card number, unit duration and the
// PROGRAMMATION button) and the entry of one fixed-length field in place. Program card runs the
// whole form; erase card runs it with the old code locked, since it takes that code from the card.
#pragma once

#include <string>
#include <string_view>

#include "ui/ui.h"

namespace station {

enum class FieldKind { decimal = 0, hexadecimal = 1 };

// Whether the operator may enter the old code. A locked old-code box shows "XXXX" in grey, is
// never active, and the form then leaves the help line alone.
enum class OldCode { open, locked };

// `text` with zeros in front up to `length` characters: how the form commits what was typed.
std::string zero_padded(std::string_view text, int length);

// How the entry of one field ended: with what was typed (possibly empty), or with Esc.
struct FieldEntry {
    std::string typed;
    bool escaped = false;
    bool operator==(const FieldEntry&) const = default;
};

// Reads one field of `entry_length` characters at (entry_row, entry_column), echoing in the current
// colours. Hands back what was typed after Enter or Tab, which also move `form_field` on by one;
// nothing typed after an arrow key, which moves `form_field` as the grid does; Esc after Esc. Every
// other key the field cannot take costs the reject tone.
FieldEntry enter_field(Ui& ui, int entry_row, int entry_column, int entry_length,
                       FieldKind entry_kind);

// Draws the five boxes with the values of `form_values`, the box of `form_field` highlighted.
void draw_programming_form(Ui& ui, OldCode old_code);

// Runs the form from `form_field` until the button is left with Enter or Tab (`form_field` is then
// finished and the result is what was typed on the button) or Esc (the Esc character). A field left
// with Enter or Tab after typing is committed into `form_values`, zero-padded to the field's
// length.
std::string edit_programming_form(Ui& ui, OldCode old_code = OldCode::open);

}  // namespace station
