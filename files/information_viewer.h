// The INFORMATIONS choice of the menu: the station's technical notes in INF_CART.ASC, shown page by
// page, with parts of a line coloured by marker pairs that the notes' author puts around them.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/pc_colours.h"
#include "ui/ui.h"

namespace station {

// The marker pairs, in the order in which they are tried on a line: "[" "]", "/" "\", "{" "}",
// "<" ">".
enum class Marker { none, bracket, slash, brace, angle };

struct Colours {
    int foreground = colour::grey;
    int background = colour::blue;
    bool operator==(const Colours&) const = default;
};

// How one line of the information file is shown. Only the first occurrence of each marker
// character counts; further markers on the line are ordinary characters.
struct MarkedLine {
    Marker marker = Marker::none;
    std::size_t opening = 0;  // position of the opening marker, from 1; 0 on a line without markers
    std::size_t closing = 0;  // position of the first closing marker, from 1; 0 when there is none
    // The closing marker is missing or stands before the opening one: the line cannot be cut into
    // its parts, and showing it is error 5.
    bool broken = false;
    Colours span;   // the text between the markers ("[" also puts a blank on each side)
    Colours after;  // the text after the closing marker
    bool operator==(const MarkedLine&) const = default;
};

// How much of a line the viewer holds at once: a longer line is read twice, piece by piece, once
// to find its markers and once to show it.
inline constexpr std::size_t line_piece_size = 4096;

// Reads a line given piece by piece, and keeps of it only what its markers need: where each
// marker character first stands, and whether "Prob" stands after the first "<" and before the
// first ">".
class MarkerScanner {
  public:
    void scan(std::string_view piece);
    // How the line scanned so far is shown.
    MarkedLine marked_line() const;

  private:
    // Records where `marker` first stands, unless an earlier piece had it.
    void note_first(std::string_view piece, char marker, std::size_t& first) const;
    // The bytes of `piece` after the line's first "<" and before its first ">".
    std::string_view angle_span_part(std::string_view piece) const;
    void look_for_prob(char c);

    std::size_t scanned_ = 0;
    // Positions from 1 of each pair's first opening and first closing marker, 0 while unseen, in
    // the order in which the pairs are tried.
    std::size_t openings_[4] = {}, closings_[4] = {};
    std::size_t prob_matched_ = 0;  // how much of "Prob" the angle span's last bytes spell
    bool prob_in_angle_span_ = false;
};

// Which marker pair applies to `line` (CP850, without its line end), where its markers stand and
// the colours of its parts. Text before the opening marker is always grey on blue.
MarkedLine parse_marked_line(std::string_view line);

// Shows INF_CART.ASC of the current directory: title bar, 18 lines between key presses (Esc stops),
// then the end line until Esc or a key other than the last one: the last pause's, or `chosen_with`,
// the menu's key that chose the viewer. Raises 53 when the file is missing and 5 on a line whose
// markers are broken. Leaves rows 3-24 as the scrolling band.
void show_information_file(Ui& ui, std::string_view chosen_with = "I");

}  // namespace station
