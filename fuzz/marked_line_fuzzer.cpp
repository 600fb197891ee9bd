// One line of INF_CART.ASC, any bytes: the marker pair the viewer applies is the first of "[]",
// "/\", "{}", "<>" whose opening marker stands on the line ("/" only with a "\" somewhere), its
// positions are the first occurrences of both markers, a line is broken exactly when the closing
// marker is missing or comes first, and an unbroken line's span lies inside it, in the colours
// of its pair. The viewer reads a long line in pieces: scanned in pieces of any size, a line is
// marked exactly as when scanned whole.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/information_viewer.h"
#include "fuzz/fuzz_support.h"

namespace station {
namespace {

struct Pair {
    Marker marker;
    char opening, closing;
};
constexpr Pair pairs[] = {
    {Marker::bracket, '[', ']'},
    {Marker::slash, '/', '\\'},
    {Marker::brace, '{', '}'},
    {Marker::angle, '<', '>'},
};

bool contains(std::string_view text, char c) {
    return text.find(c) != std::string_view::npos;
}

// The pair the viewer should apply, written out from the rules rather than taken from the code.
const Pair* expected_pair(std::string_view line) {
    for (const Pair& pair : pairs) {
        if (!contains(line, pair.opening)) continue;
        if (pair.marker == Marker::slash && !contains(line, pair.closing)) continue;
        return &pair;
    }
    return nullptr;
}

void check_colours(const MarkedLine& marked, std::string_view span) {
    const Colours grey_on_blue{7, 1};
    switch (marked.marker) {
        case Marker::bracket:
            require(marked.span == Colours{15, 12}, "a [ ] span is white on red");
            require(marked.after == grey_on_blue, "text after ] is grey on blue");
            break;
        case Marker::slash:
            require(marked.span == Colours{15, 7}, "a / \\ span is white on grey");
            require(marked.after == grey_on_blue, "text after \\ is grey on blue");
            break;
        case Marker::brace:
            require(marked.span == Colours{0, 7}, "a { } span is black on grey");
            require(marked.after == grey_on_blue, "text after } is grey on blue");
            break;
        case Marker::angle: {
            const bool problem = span.find("Prob") != std::string_view::npos;
            require(marked.span == (problem ? Colours{12, 1} : Colours{10, 1}),
                    "a < > span is light red with Prob, light green without");
            require(marked.after == marked.span, "text after > goes on in the span's colour");
            break;
        }
        case Marker::none:
            break;
    }
}

void check(std::string_view line) {
    const MarkedLine marked = parse_marked_line(line);
    const Pair* pair = expected_pair(line);
    if (!pair) {
        require(marked.marker == Marker::none, "a line without markers is plain");
        require(marked.opening == 0 && marked.closing == 0 && !marked.broken,
                "a plain line has no marker positions");
        return;
    }
    require(marked.marker == pair->marker, "the first pair that applies is the one used");
    require(marked.opening == line.find(pair->opening) + 1,
            "the opening marker is its first occurrence");
    const std::size_t closing = line.find(pair->closing);
    require(marked.closing == (closing == std::string_view::npos ? 0 : closing + 1),
            "the closing marker is its first occurrence, 0 when missing");
    require(marked.broken == (marked.closing == 0 || marked.closing < marked.opening),
            "a line is broken when its closing marker is missing or first");
    if (marked.broken) return;

    require(marked.opening >= 1 && marked.opening < marked.closing && marked.closing <= line.size(),
            "the span lies inside the line");
    require(line[marked.opening - 1] == pair->opening && line[marked.closing - 1] == pair->closing,
            "the positions are those of the markers");
    check_colours(marked, line.substr(marked.opening, marked.closing - marked.opening - 1));
}

// Pieces of one byte put a boundary between every two bytes of the line, and larger ones put
// markers and "Prob" at every place inside a piece.
void check_in_pieces(std::string_view line) {
    const MarkedLine whole = parse_marked_line(line);
    for (const std::size_t piece_size : {1, 2, 3, 7}) {
        MarkerScanner scanner;
        for (std::size_t at = 0; at < line.size(); at += piece_size)
            scanner.scan(line.substr(at, piece_size));
        require(scanner.marked_line() == whole, "a line scanned in pieces is marked as a whole");
    }
}

}  // namespace
}  // namespace station

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line = station::as_text(data, size);
    station::check(line);
    station::check_in_pieces(line);
    return 0;
}
