#include "files/information_viewer.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/errors.h"
#include "base/files.h"
#include "console/keys.h"
#include "console/platform.h"
#include "files/information_file.h"
#include "ui/layout.h"
#include "ui/title_bar.h"
#include "ui/toolkit.h"

namespace station {

namespace {

constexpr int lines_per_page = 18;
constexpr int first_line_row = layout::work_area_top_row + 1;  // under the band's blank top row
constexpr Colours plain_text{colour::grey, colour::blue};

struct MarkerPair {
    Marker marker;
    char opening, closing;
};

// In the order in which they are tried on a line.
constexpr MarkerPair marker_pairs[] = {
    {Marker::bracket, '[', ']'},
    {Marker::slash, '/', '\\'},
    {Marker::brace, '{', '}'},
    {Marker::angle, '<', '>'},
};

// MarkerScanner keeps the positions of each pair's markers in this order.
static_assert(std::size(marker_pairs) == 4);
constexpr std::size_t angle_pair = 3;
static_assert(marker_pairs[angle_pair].marker == Marker::angle);
constexpr std::string_view problem_word = "Prob";

// The notes' author flags a problem by writing "Prob" (exact case) in an angle span.
Colours span_colours(Marker marker, bool prob_in_span) {
    switch (marker) {
        case Marker::bracket:
            return {colour::white, colour::light_red};
        case Marker::slash:
            return {colour::white, colour::grey};
        case Marker::brace:
            return {colour::black, colour::grey};
        case Marker::angle:
            return prob_in_span ? Colours{colour::light_red, colour::blue}
                                : Colours{colour::light_green, colour::blue};
        case Marker::none:
            break;
    }
    return plain_text;
}

void set_colours(Screen& screen, Colours colours) {
    screen.set_colours(colours.foreground, colours.background);
}

// Writes a line piece by piece with the colour switches where its markers stand, which were found
// on a first reading of the whole line. The markers are not shown; a "[" span has a blank on each
// side instead.
class MarkedLineWriter {
  public:
    MarkedLineWriter(Screen& screen, const MarkedLine& marked) : screen_(screen), marked_(marked) {
        set_colours(screen_, plain_text);
    }

    // The line's next piece. On a broken line the text before the marker (and the first red
    // blank of a "[" line) is written before error 5 is raised.
    void write(std::string_view piece) {
        while (!piece.empty()) {
            const std::size_t used = write_part(piece);
            piece.remove_prefix(used);
            used_ += used;
        }
    }

    void end_line() { screen_.write_line(""); }

  private:
    // Writes the front of `piece` that belongs to one part of the line (before the span, the
    // span, after it), or takes the marker that starts the next part; returns how many bytes of
    // the piece that used.
    std::size_t write_part(std::string_view piece) {
        const std::size_t position = used_ + 1;  // of the piece's first byte in the line
        if (position == marked_.opening) return open_span();
        if (position < marked_.opening) return write_text(piece, marked_.opening - position);
        if (position == marked_.closing) return close_span();
        if (position < marked_.closing) return write_text(piece, marked_.closing - position);
        return write_text(piece, piece.size());
    }

    std::size_t write_text(std::string_view piece, std::size_t at_most) {
        const std::string_view text = piece.substr(0, at_most);
        screen_.write_text(text);
        return text.size();
    }

    std::size_t open_span() {
        if (marked_.marker == Marker::bracket) {
            set_colours(screen_, marked_.span);
            screen_.write_text(" ");
        }
        if (marked_.broken) raise_error(error::illegal_function_call);
        set_colours(screen_, marked_.span);
        return 1;
    }

    std::size_t close_span() {
        if (marked_.marker == Marker::bracket) screen_.write_text(" ");
        set_colours(screen_, marked_.after);
        return 1;
    }

    Screen& screen_;
    const MarkedLine marked_;
    std::size_t used_ = 0;  // bytes of the line written or taken as markers
};

// Hands the rest of the current line of `file` to `use` piece by piece, its line end taken.
template <typename Use>
void read_in_pieces(LineReader& file, Use use) {
    LinePiece piece;
    do {
        piece = file.read_line_piece(line_piece_size);
        use(piece.text);
    } while (!piece.line_ended);
}

// Writes the file's next line and its line end. Which colours a line takes depends on all of
// it, and a line may be longer than memory allows: it is read once to find its markers, then
// again from its start to show it.
void write_marked_line(Screen& screen, LineReader& file) {
    const LineReader::Bookmark line_start = file.bookmark();
    MarkerScanner scanner;
    read_in_pieces(file, [&](std::string_view piece) { scanner.scan(piece); });
    file.return_to(line_start);
    MarkedLineWriter writer(screen, scanner.marked_line());
    read_in_pieces(file, [&](std::string_view piece) { writer.write(piece); });
    writer.end_line();
}

void draw_viewer_screen(Ui& ui) {
    Screen& screen = ui.screen;
    show_title_bar(ui, layout::information_title_shading, "<  INFORMATIONS  >");
    show_help(ui, "  Aide: Appuyer sur une touche ....");
    screen.set_colours(colour::white, colour::blue);
    screen.set_scroll_band(layout::frame_top_row, layout::frame_bottom_row);
    screen.clear_band();
    screen.set_scroll_band(layout::work_area_top_row, layout::frame_bottom_row);
    screen.clear_band();
    screen.move_cursor(first_line_row, 1);
}

// Writes the file's lines, waiting for a key after every 18; Esc there stops the reading. Returns
// the last key that moved the viewer on: `last_key` when there was no pause.
std::string page_through(Ui& ui, LineReader& file, std::string last_key) {
    int lines_on_page = 0;
    while (!file.at_end()) {
        write_marked_line(ui.screen, file);
        if (++lines_on_page < lines_per_page) continue;
        last_key = wait_key(ui);
        lines_on_page = 0;
        if (last_key == key::esc) break;
    }
    return last_key;
}

// The end line stays until Esc or a key other than the one that last moved the viewer on, so a
// key held down at the last pause, or the "I" that chose the viewer, does not close it unseen.
void show_end_line(Ui& ui, const std::string& previous_key) {
    Screen& screen = ui.screen;
    screen.set_colours(colour::black, colour::grey);
    screen.move_cursor(layout::help_row, 1);
    screen.write_text(std::string(14, ' ') + "<Fin du FICHIER> ......... Appuyez sur [ESC]" +
                      std::string(22, ' '));
    std::string key;
    do {
        key = wait_key(ui);
    } while (key != key::esc && key == previous_key);
}

}  // namespace

void MarkerScanner::look_for_prob(char c) {
    if (prob_in_angle_span_) return;  // once is enough
    if (c == problem_word[prob_matched_])
        ++prob_matched_;
    else
        prob_matched_ = c == problem_word[0] ? 1 : 0;
    if (prob_matched_ == problem_word.size()) prob_in_angle_span_ = true;
}

void MarkerScanner::scan(std::string_view piece) {
    for (std::size_t pair = 0; pair < std::size(marker_pairs); ++pair) {
        note_first(piece, marker_pairs[pair].opening, openings_[pair]);
        note_first(piece, marker_pairs[pair].closing, closings_[pair]);
    }
    for (const char c : angle_span_part(piece)) look_for_prob(c);
    scanned_ += piece.size();
}

void MarkerScanner::note_first(std::string_view piece, char marker, std::size_t& first) const {
    if (first != 0) return;
    const std::size_t found = piece.find(marker);
    if (found != std::string_view::npos) first = scanned_ + found + 1;
}

std::string_view MarkerScanner::angle_span_part(std::string_view piece) const {
    const std::size_t opening = openings_[angle_pair], closing = closings_[angle_pair];
    if (opening == 0 || (closing != 0 && closing < opening)) return {};
    // The piece's bytes stand at positions scanned_ + 1 on, the span's from opening + 1 to
    // closing - 1.
    const std::size_t first = std::max(opening, scanned_) - scanned_;
    const std::size_t end =
        closing == 0 ? piece.size()
                     : std::min(piece.size(), std::max(closing - 1, scanned_) - scanned_);
    return first < end ? piece.substr(first, end - first) : std::string_view();
}

MarkedLine MarkerScanner::marked_line() const {
    MarkedLine marked;
    for (std::size_t pair = 0; pair < std::size(marker_pairs); ++pair) {
        const Marker marker = marker_pairs[pair].marker;
        // A "/" marks a span only on a line that also has a "\"; the other openers always count.
        if (openings_[pair] == 0) continue;
        if (marker == Marker::slash && closings_[pair] == 0) continue;
        marked.marker = marker;
        marked.opening = openings_[pair];
        marked.closing = closings_[pair];
        marked.broken = marked.closing == 0 || marked.closing < marked.opening;
        // A broken "<" line has no span to look for "Prob" in; it is never shown in span colours.
        marked.span = span_colours(marker, !marked.broken && prob_in_angle_span_);
        // The text after an angle span goes on in the span's colour.
        marked.after = marker == Marker::angle ? marked.span : plain_text;
        return marked;
    }
    return marked;
}

MarkedLine parse_marked_line(std::string_view line) {
    MarkerScanner scanner;
    scanner.scan(line);
    return scanner.marked_line();
}

void show_information_file(Ui& ui, std::string_view chosen_with) {
    draw_viewer_screen(ui);
    std::string last_key;
    {
        // Read a line at a time and closed before the end line; an error on the way closes it too.
        LineReader file(ui.platform.file_path(information_file_name));
        last_key = page_through(ui, file, std::string(chosen_with));
    }
    show_end_line(ui, last_key);
}

}  // namespace station
