// The information viewer: how a line's markers colour it, and the viewer's pages, pauses and end
// line as the operator meets them, on files written into a scratch installation directory.
#include "files/information_viewer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "app/station.h"
#include "base/cp850.h"
#include "tests/harness/fake_platform.h"
#include "tests/harness/scratch_files.h"
#include "tests/harness/screen_check.h"
#include "tests/harness/session.h"

namespace station {
namespace {

using namespace testing;

TEST(MarkedLineTest, WhichPairAppliesWhereAndInWhatColours) {
    const Colours plain{colour::grey, colour::blue}, red{colour::white, colour::light_red},
        white_on_grey{colour::white, colour::grey}, black_on_grey{colour::black, colour::grey},
        problem{colour::light_red, colour::blue}, note{colour::light_green, colour::blue};
    constexpr bool broken = true;
    struct Case {
        std::string_view line;
        Marker marker;
        std::size_t opening, closing;
        Colours span, after;
        bool broken = false;
    } cases[] = {
        {"", Marker::none, 0, 0, plain, plain},
        {"sans marque", Marker::none, 0, 0, plain, plain},
        {"mot [rouge] fin", Marker::bracket, 5, 11, red, plain},
        {"[ESC] retour", Marker::bracket, 1, 5, red, plain},
        {"[] vide", Marker::bracket, 1, 2, red, plain},
        // Only the first pair counts; a "[" line wins over every other marker.
        {"[a] et [b]", Marker::bracket, 1, 3, red, plain},
        {"{x} /y\\ <z> [w]", Marker::bracket, 13, 15, red, plain},
        {"x /gris\\ y", Marker::slash, 3, 8, white_on_grey, plain},
        {"/a\\ {b} <Prob>", Marker::slash, 1, 3, white_on_grey, plain},
        // A "/" without a "\" is an ordinary character.
        {"O/N", Marker::none, 0, 0, plain, plain},
        {"O/N {noir} ici", Marker::brace, 5, 10, black_on_grey, plain},
        {"O/N <vert>", Marker::angle, 5, 10, note, note},
        {"un {noir} ici", Marker::brace, 4, 9, black_on_grey, plain},
        {"texte <Problème> suite", Marker::angle, 7, 16, problem, problem},
        {"texte <PROBLEME ou probleme> suite", Marker::angle, 7, 28, note, note},
        {"<ok> et Prob hors de la marque", Marker::angle, 1, 4, note, note},
        {"<>", Marker::angle, 1, 2, note, note},
        // The first closing marker is missing or stands before the opening one.
        {"avant [sans fin", Marker::bracket, 7, 0, red, plain, broken},
        {"a ] b [ c ]", Marker::bracket, 7, 3, red, plain, broken},
        {"C:\\vermelot O/N", Marker::slash, 14, 3, white_on_grey, plain, broken},
        {"un {", Marker::brace, 4, 0, black_on_grey, plain, broken},
        {"a } b { c }", Marker::brace, 7, 3, black_on_grey, plain, broken},
        {"flèche -> puis <", Marker::angle, 16, 9, note, note, broken},
    };
    for (const Case& c : cases) {
        const MarkedLine marked = parse_marked_line(cp850::from_utf8(c.line));
        EXPECT_EQ(marked.marker, c.marker) << c.line;
        EXPECT_EQ(marked.opening, c.opening) << c.line;
        EXPECT_EQ(marked.closing, c.closing) << c.line;
        EXPECT_EQ(marked.broken, c.broken) << c.line;
        if (c.marker == Marker::angle && c.broken) continue;  // no span to look for "Prob" in
        EXPECT_EQ(marked.span, c.span) << c.line;
        EXPECT_EQ(marked.after, c.after) << c.line;
    }
}

// An installation directory made current, with the information file the test writes into it.
struct ViewerTest : ::testing::Test {
    ScratchDirectory home;
    FakePlatform platform{home.path()};
    Ui ui{platform};
    Screen& screen = platform.screen();
    // The notes are grey on blue; their spans in the colours of their markers.
    const Legend legend{ColourPair{colour::grey, colour::blue},
                        {{"b", {colour::yellow, colour::brown}},      // the title bar
                         {"h", {colour::black, colour::grey}},        // the help line, "{" "}"
                         {"r", {colour::white, colour::light_red}},   // "[" "]"
                         {"s", {colour::white, colour::grey}},        // "/" "\"
                         {"n", {colour::light_green, colour::blue}},  // "<" ">"
                         {"p", {colour::light_red, colour::blue}}}};  // "<" ">" with "Prob"

    ViewerTest() { platform.enter_installation_directory(); }

    void write_information_file(const std::vector<std::string>& lines) {
        std::string bytes;
        for (const std::string& line : lines) bytes += cp850::from_utf8(line) + "\r\n";
        write_file(home / "INF_CART.ASC", bytes);
    }
};

std::vector<std::string> numbered_lines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back("ligne " + std::to_string(i));
    return lines;
}

std::string end_line() {
    return std::string(14, ' ') + "<Fin du FICHIER> ......... Appuyez sur [ESC]" +
           std::string(22, ' ');
}

// Rows first..last read "ligne n" for n = from, from + 1, ...
::testing::AssertionResult rows_show_lines(const Screen& screen, int first, int last, int from) {
    for (int row = first; row <= last; ++row) {
        const std::string wanted = "ligne " + std::to_string(from + row - first);
        if (row_text(screen, row) != wanted + std::string(80 - wanted.size(), ' '))
            return ::testing::AssertionFailure()
                   << "row " << row << " should read \"" << wanted << "\"\n"
                   << screen_dump(screen);
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ViewerTest, PausesEvery18LinesAndScrollsOnlyTheBand) {
    write_information_file(numbered_lines(40));
    Session session(platform, [&] { show_information_file(ui); });

    EXPECT_TRUE(screen_is(screen, legend, R"(
{b:▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒<  INFORMATIONS  >▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒}


ligne 1
ligne 2
ligne 3
ligne 4
ligne 5
ligne 6
ligne 7
ligne 8
ligne 9
ligne 10
ligne 11
ligne 12
ligne 13
ligne 14
ligne 15
ligne 16
ligne 17
ligne 18



{h:  Aide: Appuyer sur une touche ....)"));

    // Every later page: the 18 new lines under the last 3 of the page before, row 24 blank.
    session.press("a");
    EXPECT_TRUE(rows_show_lines(screen, 3, 23, 16));
    EXPECT_TRUE(row_is(screen, 24, std::string(80, ' ')));
    EXPECT_TRUE(row_is(screen, 1, "▒<  INFORMATIONS  >▒", 31));
    EXPECT_TRUE(row_is(screen, 25, "  Aide: Appuyer sur une touche ...."));

    // Lines 37 to 40, then the end line without a third pause.
    session.press("b");
    EXPECT_TRUE(rows_show_lines(screen, 3, 23, 20));
    EXPECT_TRUE(rows_are(screen, legend, 25, "{h:" + end_line() + "}"));
    EXPECT_EQ(screen.band_top(), 3);
    EXPECT_EQ(screen.band_bottom(), 24);

    // The key of the last pause, in either case, keeps the end line; another key ends it.
    session.press("B");
    session.press("b");
    EXPECT_FALSE(session.ended());
    session.press("c");
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(session.escaped(), "");
}

TEST_F(ViewerTest, MarkersColourTheirSpanAndAreNotShown) {
    struct Case {
        std::string line, shown;
    } cases[] = {
        {"avant [rouge] après", "avant {r: rouge } après"},
        {"[ESC] retour", "{r: ESC } retour"},
        {"[a] et [b]", "{r: a } et [b]"},
        {"x /gris\\ y", "x {s:gris} y"},
        {"un {noir} ici", "un {h:noir} ici"},
        {"a/b sans barre", "a/b sans barre"},
        {"texte <Problème> suite", "texte {p:Problème suite}"},
        {"texte <probleme> suite", "texte {n:probleme suite}"},
        // Braces are tried before angle brackets.
        {"<Note> {x}", "<Note> {h:x}"},
        {"<Note> ici", "{n:Note ici}"},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) lines.push_back(c.line);
    write_information_file(lines);
    Session session(platform, [&] { show_information_file(ui); });

    int row = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(rows_are(screen, legend, row, c.shown));
        ++row;
    }
    EXPECT_TRUE(row_is(screen, 25, end_line()));
}

TEST_F(ViewerTest, LongLinesWrapAndCountAsOneLine) {
    std::vector<std::string> lines = {std::string(100, 'a'), std::string(80, 'b'),
                                      std::string(78, 'c') + "[d]e"};
    for (int i = 4; i <= 19; ++i) lines.push_back("ligne " + std::to_string(i));
    write_information_file(lines);
    Session session(platform, [&] { show_information_file(ui); });

    // The pause comes after 18 lines of the file, not 18 rows; an 80-character line leaves no
    // empty row behind it, and a span that crosses column 80 keeps its colour on the next row.
    EXPECT_TRUE(row_is(screen, 4, std::string(80, 'a')));
    EXPECT_TRUE(row_is(screen, 5, std::string(20, 'a') + std::string(60, ' ')));
    EXPECT_TRUE(row_is(screen, 6, std::string(80, 'b')));
    EXPECT_TRUE(rows_are(screen, legend, 7, std::string(78, 'c') + "{r: d}\n{r: }e"));
    EXPECT_TRUE(rows_show_lines(screen, 9, 23, 4));
    EXPECT_TRUE(row_is(screen, 24, std::string(80, ' ')));
    EXPECT_TRUE(row_is(screen, 25, "  Aide: Appuyer sur une touche ...."));
    session.press("x");
    EXPECT_TRUE(row_is(screen, 23, "ligne 19"));
    EXPECT_TRUE(row_is(screen, 25, end_line()));
}

// The last character that is not a blank in rows 3-24, and the cell after it.
std::pair<Cell, Cell> last_character_and_next(const Screen& screen) {
    for (int index = 24 * Screen::columns - 1; index >= 2 * Screen::columns; --index) {
        const Cell& cell = screen.cell(index / Screen::columns + 1, index % Screen::columns + 1);
        const int next = index + 1;
        if (cell.ch != ' ')
            return {cell, screen.cell(next / Screen::columns + 1, next % Screen::columns + 1)};
    }
    return {};
}

Colours colours_of(const Cell& cell) {
    return {cell.fg, cell.bg};
}

struct LongLineTest : ViewerTest {
    // What the viewer leaves on the screen for a file of the one line `line`: its end line, or
    // error 5 having stopped it.
    struct Shown {
        std::string screen, escaped;
    };
    Shown show_one_line(const std::string& line) {
        write_file(home / "INF_CART.ASC", line + "\r\n");  // plain ASCII: no conversion
        screen.clear_screen();
        Session session(platform, [&] { show_information_file(ui); });
        return {screen_dump(screen, legend), session.escaped()};
    }
};

// A line of megabytes is read in pieces, yet shows as a short line with the same head and tail
// would: only its last rows stay on the screen, so the short line keeps the head and tail and
// drops whole rows of the filler between them.
TEST_F(LongLineTest, ALineOfManyPiecesShowsAsAShortOneWould) {
    constexpr std::size_t piece = line_piece_size;
    constexpr std::size_t boundary = 3 * 1024 * 1024 / piece * piece;  // a piece starts there
    const Colours plain{colour::grey, colour::blue}, problem{colour::light_red, colour::blue},
        note{colour::light_green, colour::blue};
    const std::string error_5 = "station error 5";
    struct Case {
        std::string head;
        std::size_t filler;  // bytes of "a" between head and tail
        std::string tail;
        Colours last_character;
        std::string escaped = "";
    } cases[] = {
        // "Prob" cut by a piece boundary after its first, second or third letter.
        {"<", boundary - 2, "Prob> suite", problem},
        {"<", boundary - 3, "Prob> suite", problem},
        {"<", boundary - 4, "Prob> suite", problem},
        // Only in the first angle span, and only inside it.
        {"", boundary - 6, "<ok> <Prob> suite", note},
        {"", boundary - 2, "Prob <ok> suite", note},
        // The first "[" counts wherever it stands, and a "/" counts once a "\" comes.
        {"{x} ", boundary, "[rouge] fin", plain},
        {"O/N ", boundary, "\\ fin", plain},
        // A marker on the first and on the last byte of a piece.
        {"", boundary, "{noir} fin", plain},
        {"", boundary - 6, "{noir} fin", plain},
        // A broken line stops after the text before its marker (here all "a" or "b").
        {"", boundary, "[sans fin", plain, error_5},
        {"a ] b ", boundary, "[ c ]", plain, error_5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head + "..." + c.tail + " from byte " +
                     std::to_string(c.head.size() + c.filler));
        const Shown long_line = show_one_line(c.head + std::string(c.filler, 'a') + c.tail);
        EXPECT_EQ(long_line.escaped, c.escaped);
        const auto [last, next] = last_character_and_next(screen);
        EXPECT_EQ(colours_of(last), c.last_character);
        // The red blank where the "[" was is the last thing written.
        if (!c.escaped.empty()) {
            EXPECT_EQ(colours_of(next), (Colours{colour::white, colour::light_red}));
        }

        const std::size_t short_filler = c.filler % Screen::columns + 25 * Screen::columns;
        ASSERT_LT(c.head.size() + short_filler + c.tail.size(), piece);
        const Shown short_line = show_one_line(c.head + std::string(short_filler, 'a') + c.tail);
        EXPECT_EQ(long_line.screen, short_line.screen);
        EXPECT_EQ(long_line.escaped, short_line.escaped);
    }
}

TEST_F(ViewerTest, ControlCharactersAndAMissingLastLineEndAreShownAsTheyAre) {
    write_file(home / "INF_CART.ASC", "tab\there\abell\r\nlone LF\nlone CR\rdernière"_cp);
    Session session(platform, [&] { show_information_file(ui); });
    // Each control character takes one cell, drawn as its PC glyph; none moves the output.
    EXPECT_EQ(screen.text(4, 1, 14), "tab\there\abell ");
    EXPECT_TRUE(row_is(screen, 5, "lone LF "));
    EXPECT_TRUE(row_is(screen, 6, "lone CR "));
    EXPECT_TRUE(row_is(screen, 7, "dernière "));
    EXPECT_TRUE(row_is(screen, 25, end_line()));
}

TEST_F(ViewerTest, ShortFileIgnoresTheMenuKeyAtTheEndLine) {
    write_information_file({"une seule ligne"});
    Session session(platform, [&] { show_information_file(ui); });
    EXPECT_TRUE(row_is(screen, 4, "une seule ligne"));
    EXPECT_TRUE(row_is(screen, 25, end_line()));
    session.press("i");
    EXPECT_FALSE(session.ended());
    session.press(key::esc);
    EXPECT_TRUE(session.ended());
}

TEST_F(ViewerTest, EmptyFileGoesStraightToTheEndLine) {
    write_file(home / "INF_CART.ASC", "");
    Session session(platform, [&] { show_information_file(ui); });
    EXPECT_TRUE(row_is(screen, 4, std::string(80, ' ')));
    EXPECT_TRUE(row_is(screen, 25, end_line()));
    session.press(key::enter);
    EXPECT_TRUE(session.ended());
}

TEST_F(ViewerTest, FileOfExactly18LinesPausesOnce) {
    write_information_file(numbered_lines(18));
    Session session(platform, [&] { show_information_file(ui); });
    EXPECT_TRUE(rows_show_lines(screen, 4, 21, 1));
    EXPECT_TRUE(row_is(screen, 25, "  Aide: Appuyer sur une touche ...."));
    session.press("I");
    EXPECT_TRUE(row_is(screen, 25, end_line()));
    EXPECT_TRUE(rows_show_lines(screen, 4, 21, 1));
    // The pause's key is now the one the end line ignores.
    session.press("I");
    EXPECT_FALSE(session.ended());
    session.press("L");
    EXPECT_TRUE(session.ended());
}

TEST_F(ViewerTest, EscAtAPauseStopsReadingAndAnyKeyThenEnds) {
    write_information_file(numbered_lines(40));
    Session session(platform, [&] { show_information_file(ui); });
    session.press(key::esc);
    EXPECT_TRUE(row_is(screen, 25, end_line()));
    EXPECT_TRUE(rows_show_lines(screen, 4, 21, 1));
    EXPECT_TRUE(row_is(screen, 22, std::string(80, ' ')));
    session.press(key::esc);
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(session.escaped(), "");
}

// Whether this process still has `path` open.
bool file_is_open(const std::filesystem::path& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == path) return true;
    }
    return false;
}

TEST_F(ViewerTest, BrokenMarkerRaisesError5AfterTheTextBeforeIt) {
    struct Case {
        std::string line, shown;
    } cases[] = {
        {"avant [cassé", "avant {r: }"},
        {"a ] b [ c ]", "a ] b {r: }"},
        {"C:\\vermelot O/N", "C:\\vermelot O "},
        {"un { sans fin", "un  "},
        {"flèche -> puis <vert>", "flèche -> puis  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write_information_file({"première", c.line, "jamais montrée"});
        screen.clear_screen();
        EXPECT_EQ(raised_code([&] { show_information_file(ui); }), 5);
        EXPECT_TRUE(row_is(screen, 4, "première"));
        EXPECT_TRUE(row_is(screen, legend, 5, c.shown));
        EXPECT_FALSE(screen_shows(screen, "jamais"));
        EXPECT_FALSE(file_is_open(home / "INF_CART.ASC"));
    }
}

// A reader line with nothing on it: the menu's own steps are all these tests need.
struct SilentLine : SerialLine {
    void open(int) override {}
    void close() override {}
    bool is_open() const override { return false; }
    void write(std::string_view) override {}
    std::size_t waiting() override { return 0; }
    std::string read(std::size_t) override { return ""; }
};

TEST_F(ViewerTest, FromTheMenuABrokenMarkerEndsTheViewerAndTheMenuComesBack) {
    SilentLine line;
    Station station(platform, line);
    station.notice_shown = true;
    Session session(platform, [&] { main_menu(station); });

    write_information_file({"première", "avant [cassé", "jamais montrée"});
    session.press("i");
    EXPECT_TRUE(screen_shows(screen, " APPEL de FONCTION INTERDIT:  5 "));
    EXPECT_FALSE(screen_shows(screen, "jamais"));
    EXPECT_FALSE(file_is_open(home / "INF_CART.ASC"));
    session.press(key::esc);
    EXPECT_TRUE(row_is(screen, 1, "   LECTURE     RECHARGER"));
    EXPECT_EQ(screen.band_top(), 1);

    // The "i" that chose the viewer does not close the end line of a short file.
    write_information_file({"une ligne"});
    session.press("i");
    EXPECT_TRUE(row_is(screen, 25, end_line()));
    session.press("I");
    EXPECT_TRUE(row_is(screen, 25, end_line()));
    session.press(key::enter);
    EXPECT_TRUE(row_is(screen, 1, "   LECTURE     RECHARGER"));
    EXPECT_FALSE(session.ended());
}

TEST_F(ViewerTest, MissingFileIsError53) {
    EXPECT_EQ(raised_code([&] { show_information_file(ui); }), 53);
}

// The file that ships with the station: French, CP850, CRLF, every marker kind, none broken, each
// line within one row; and the viewer pages through it to the end line.
TEST_F(ViewerTest, ShippedInformationFileIsWellFormed) {
    const std::string bytes =
        read_file(std::filesystem::path(CARDSTATION_SOURCE_DIR) / "data" / "INF_CART.ASC");
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(bytes.ends_with("\r\n"));
    bool seen[5] = {}, problem_seen = false, note_seen = false;
    int line_count = 0;
    for (std::size_t start = 0; start < bytes.size(); ++line_count) {
        const std::size_t end = bytes.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string_view line(bytes.data() + start, end - start);
        SCOPED_TRACE(cp850::to_utf8(line));
        EXPECT_LT(line.size(), 80u);
        for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
        const MarkedLine marked = parse_marked_line(line);
        EXPECT_FALSE(marked.broken);
        seen[static_cast<int>(marked.marker)] = true;
        if (marked.marker == Marker::angle)
            (marked.span.foreground == 12 ? problem_seen : note_seen) = true;
        start = end + 2;
    }
    EXPECT_TRUE(seen[1] && seen[2] && seen[3] && seen[4]);
    EXPECT_TRUE(problem_seen && note_seen);
    EXPECT_GE(line_count, 60);
    EXPECT_LE(line_count, 120);

    write_file(home / "INF_CART.ASC", bytes);
    Session session(platform, [&] { show_information_file(ui); });
    for (int page = 0; page < 10 && !session.ended(); ++page) session.press(page % 2 ? "A" : "B");
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(session.escaped(), "");
}

}  // namespace
}  // namespace station
