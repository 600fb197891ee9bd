#include "files/information_viewer.h"

#include <string>

#include "console/cp850.h"
#include "console/errors.h"
#include "console/files.h"
#include "ui/title_bar.h"
#include "ui/toolkit.h"

namespace station {

namespace {

constexpr std::string_view information_file_name = "INF_CART.ASC";
constexpr int lines_per_page = 18;
constexpr int light_green = 10;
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

// A "/" marks a span only on a line that also has a "\"; the other openers always count.
bool pair_applies(const MarkerPair& pair, std::string_view line) {
    if (line.find(pair.opening) == std::string_view::npos) return false;
    return pair.marker != Marker::slash || line.find(pair.closing) != std::string_view::npos;
}

std::size_t position_from_1(std::size_t index) {
    return index == std::string_view::npos ? 0 : index + 1;
}

Colours span_colours(Marker marker, std::string_view span) {
    switch (marker) {
        case Marker::bracket:
            return {colour::white, colour::red};
        case Marker::slash:
            return {colour::white, colour::grey};
        case Marker::brace:
            return {colour::black, colour::grey};
        case Marker::angle:
            // The notes' author flags a problem by writing "Prob" (exact case) in the span.
            return span.find("Prob") != std::string_view::npos ? Colours{colour::red, colour::blue}
                                                               : Colours{light_green, colour::blue};
        case Marker::none:
            break;
    }
    return plain_text;
}

void set_colours(Screen& screen, Colours colours) {
    screen.set_colours(colours.foreground, colours.background);
}

// Writes one line of the file and its line end. On a broken line the text before the marker (and
// the first red blank of a "[" line) is written before error 5 is raised.
void write_marked_line(Screen& screen, std::string_view line) {
    const MarkedLine marked = parse_marked_line(line);
    set_colours(screen, plain_text);
    if (marked.marker == Marker::none) {
        screen.write_line(line);
        return;
    }
    const bool bracket = marked.marker == Marker::bracket;
    screen.write_text(line.substr(0, marked.opening - 1));
    if (bracket) {
        set_colours(screen, marked.span);
        screen.write_text(" ");
    }
    if (marked.broken) raise_error(error::illegal_function_call);
    set_colours(screen, marked.span);
    screen.write_text(line.substr(marked.opening, marked.closing - marked.opening - 1));
    if (bracket) screen.write_text(" ");
    set_colours(screen, marked.after);
    screen.write_line(line.substr(marked.closing));
}

void draw_viewer_screen(Ui& ui) {
    Screen& screen = ui.screen;
    show_title_bar(ui, 31, "<  INFORMATIONS  >");
    ui.help_text = "  Aide: Appuyer sur une touche ....";
    show_help_line(ui);
    screen.set_colours(colour::white, colour::blue);
    screen.set_scroll_band(2, 24);
    screen.clear_band();
    screen.set_scroll_band(3, 24);
    screen.clear_band();
    screen.move_cursor(4, 1);
}

// Writes the file's lines, waiting for a key after every 18; Esc there stops the reading.
void page_through(Ui& ui, LineReader& file) {
    int lines_on_page = 0;
    while (!file.at_end()) {
        write_marked_line(ui.screen, file.read_line());
        if (++lines_on_page < lines_per_page) continue;
        wait_key(ui);
        lines_on_page = 0;
        if (ui.menu_key == "\x1b") return;
    }
}

// The end line stays until Esc or a key other than the one that last moved the viewer on, so a
// key held down at the last pause, or the "I" that chose the viewer, does not close it unseen.
void show_end_line(Ui& ui) {
    Screen& screen = ui.screen;
    screen.set_colours(colour::black, colour::grey);
    screen.move_cursor(25, 1);
    screen.write_text(std::string(14, ' ') + "<Fin du FICHIER> ......... Appuyez sur [ESC]" +
                      std::string(22, ' '));
    const std::string previous_key = ui.menu_key;
    do {
        wait_key(ui);
    } while (ui.menu_key != "\x1b" && ui.menu_key == previous_key);
}

}  // namespace

MarkedLine parse_marked_line(std::string_view line) {
    MarkedLine marked;
    for (const MarkerPair& pair : marker_pairs) {
        if (!pair_applies(pair, line)) continue;
        const std::size_t opening = line.find(pair.opening);
        const std::size_t closing = line.find(pair.closing);
        marked.marker = pair.marker;
        marked.opening = position_from_1(opening);
        marked.closing = position_from_1(closing);
        marked.broken = closing == std::string_view::npos || closing < opening;
        // A broken "<" line has no span to look for "Prob" in; it is never shown in span colours.
        const std::string_view span =
            marked.broken ? "" : line.substr(opening + 1, closing - opening - 1);
        marked.span = span_colours(pair.marker, span);
        // The text after an angle span goes on in the span's colour.
        marked.after = pair.marker == Marker::angle ? marked.span : plain_text;
        return marked;
    }
    return marked;
}

void show_information_file(Ui& ui) {
    draw_viewer_screen(ui);
    {
        // Read a line at a time and closed before the end line; an error on the way closes it too.
        LineReader file(ui.platform.file_path(information_file_name));
        page_through(ui, file);
    }
    show_end_line(ui);
}

}  // namespace station
