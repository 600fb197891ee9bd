// The reader link as the operations meet it: the command exchange and its time limits, the card
// prompts and result boxes, and the reader's identification, against the simulated reader.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "base/errors.h"
#include "card/card_image.h"
#include "reader/exchange.h"
#include "reader/identify.h"
#include "reader/prompts.h"
#include "tests/harness/cards.h"
#include "tests/harness/scratch_files.h"
#include "tests/harness/screen_check.h"
#include "tests/harness/session.h"
#include "tests/harness/simulated_reader_line.h"
#include "ui/toolkit.h"

namespace station {
namespace {

using namespace testing;

constexpr ClockReading morning = {2026, 12, 22, 10, 30, 0};

// The reader link on the fake platform with the simulated reader at the far end of the line,
// open on COM2 unless the test opens it.
struct ReaderBench {
    enum class Line { open, closed };

    explicit ReaderBench(ReaderOptions options = {}, ClockReading start = morning,
                         Line state = Line::open)
        : platform("/tmp", start), line(platform, testing::test_deck(), std::move(options)) {
        link.port = 2;
        if (state == Line::open) line.open(link.port);
    }

    CardReader& reader() { return line.reader(); }
    const Screen& screen() { return platform.screen(); }
    const Legend legend{std::nullopt, station_colour_names};
    // The reader sends `count` bytes now, none of them "C" or "I".
    void noise(std::size_t count) { reader().send_noise(count, line.now()); }
    // Something in the work area, to see whether a routine blanks it or draws over it.
    void scribble() {
        ui.screen.set_colours(colour::white, colour::blue);
        ui.screen.move_cursor(5, 3);
        ui.screen.write_text("scribble");
    }

    FakePlatform platform;
    SimulatedReaderLine line;
    Ui ui{platform};
    ReaderLink link{ui, line};
};

// The bench with a reader that has `fault` from the start.
struct FaultyBench : ReaderBench {
    explicit FaultyBench(ReaderFault fault, ClockReading start = morning) : ReaderBench({}, start) {
        reader().set_fault(fault, true, line.now());
    }
};

ReaderOptions manual_slot() {
    ReaderOptions options;
    options.automatic_slot = false;
    return options;
}

const std::vector<Sound> alarm_sounds = {tone(500, 1), tone(550, 1), tone(500, 1), tone(32766, 1)};

std::size_t beeps(const FakePlatform& platform) {
    std::size_t count = 0;
    for (const Sound& sound : platform.sounds()) count += sound == beep_sound();
    return count;
}

// ---- send_command

TEST(SendCommand, EchoDecidesAtOnce) {
    struct Case {
        bool wrong_echo;
        ReaderAnswer answer;
    } cases[] = {{false, ReaderAnswer::OUI}, {true, ReaderAnswer::NON}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrong_echo);
        ReaderBench bench;
        bench.reader().set_fault(ReaderFault::wrong_echo, c.wrong_echo, bench.line.now());
        bench.scribble();
        ReaderAnswer answer{};
        Session session(bench.platform, [&] { answer = send_command(bench.link, 'R'); });
        // The echo came after 10 ms; the station did not wait out the 10 s to decide.
        EXPECT_TRUE(session.ended());
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(bench.line.written(), "R");
        EXPECT_TRUE(notice_is(bench.screen(), 10, " ATTENTE REPONSE DU LECTEUR "));
        EXPECT_TRUE(row_is(bench.screen(), 5, std::string(78, ' '), 2));
        EXPECT_EQ(bench.screen().foreground(), 14);
        // Only the echo is read: the identification that follows it stays on the line.
        EXPECT_EQ(bench.line.read(2), "I1");
    }
}

TEST(SendCommand, EscEndsTheWaitOtherKeysDoNot) {
    FaultyBench bench(ReaderFault::silent);
    ReaderAnswer answer{};
    Session session(bench.platform, [&] { answer = send_command(bench.link, 'P'); });
    session.press("a");
    session.press(key::enter);
    EXPECT_FALSE(session.ended());
    session.press(key::esc);
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(answer, ReaderAnswer::ESC);
    EXPECT_TRUE(bench.platform.sounds().empty());
}

TEST(SendCommand, EchoArrivingWithEscWins) {
    for (bool wrong_echo : {false, true}) {
        SCOPED_TRACE(wrong_echo);
        ReaderOptions options;
        options.echo_delay = 0;
        ReaderBench bench(options);
        bench.reader().set_fault(ReaderFault::wrong_echo, wrong_echo, bench.line.now());
        bench.platform.queue_keys({key::esc});
        EXPECT_EQ(send_command(bench.link, 'R'),
                  wrong_echo ? ReaderAnswer::NON : ReaderAnswer::OUI);
        EXPECT_TRUE(bench.platform.keys_waiting());  // the Esc was never read
    }
}

TEST(SendCommand, EveryByteOfTheWriteSequenceRedrawsTheBox) {
    ReaderBench bench;
    const std::string sequence = write_sequence(build_programming_block("1234", client_card()));
    for (char byte : sequence) {
        bench.scribble();
        EXPECT_EQ(send_command(bench.link, byte), ReaderAnswer::OUI);
        EXPECT_TRUE(row_is(bench.screen(), 5, std::string(78, ' '), 2));
        EXPECT_TRUE(notice_is(bench.screen(), 10, " ATTENTE REPONSE DU LECTEUR "));
    }
    EXPECT_EQ(bench.line.written(), sequence);
}

// ---- time limits

TEST(ReaderWaits, EndJustAfterTheirLimitWhateverTheWallClockDoes) {
    // Half a second into the wait the wall clock does something, then a key wakes the station.
    enum class Wall { runs, steps_back_a_second, steps_forward_an_hour, stands_still };
    struct Case {
        Wall wall;
        ClockReading start;
    } cases[] = {
        {Wall::runs, morning},
        {Wall::runs, {2026, 12, 22, 23, 59, 58}},  // across midnight
        {Wall::runs, {2026, 12, 31, 23, 59, 58}},  // and the new year
        {Wall::steps_back_a_second, morning},
        {Wall::steps_forward_an_hour, morning},
        {Wall::stands_still, morning},
    };
    for (bool echo : {true, false}) {
        const double limit = echo ? 10 : 6;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << (echo ? "echo" : "bytes") << ", wall clock " << static_cast<int>(c.wall)
                         << " from " << c.start.hour << ":" << c.start.minute);
            FaultyBench bench(ReaderFault::silent, c.start);
            ReaderAnswer answer{};
            Session session(bench.platform, [&] {
                answer = echo ? send_command(bench.link, 'R') : wait_reader_bytes(bench.link, 1);
            });
            session.pass(0.5);
            if (c.wall == Wall::steps_back_a_second) bench.platform.step_wall_clock(-1);
            if (c.wall == Wall::steps_forward_an_hour) bench.platform.step_wall_clock(3600);
            if (c.wall == Wall::stands_still) bench.platform.freeze_wall_clock();
            session.press("a");
            EXPECT_FALSE(session.ended());
            session.pass(limit - 0.6);
            EXPECT_FALSE(session.ended());
            session.pass(0.2);
            EXPECT_TRUE(session.ended());
            EXPECT_EQ(answer, ReaderAnswer::NON);
        }
    }
}

// ---- wait_reader_bytes

TEST(WaitReaderBytes, CountsWithoutReading) {
    ReaderBench bench;
    bench.noise(5);
    EXPECT_EQ(wait_reader_bytes(bench.link, 2), ReaderAnswer::OUI);
    EXPECT_EQ(wait_reader_bytes(bench.link, 5), ReaderAnswer::OUI);
    EXPECT_EQ(bench.line.waiting(), 5u);
    EXPECT_EQ(bench.platform.monotonic_seconds(), 0.0);  // nothing was waited for
}

TEST(WaitReaderBytes, KeysPressedTogether) {
    // The first read of a cycle takes Esc or throws the key away; a second key waiting in the
    // same cycle is thrown away with a beep, even Esc.
    struct Case {
        std::vector<std::string> keys;
        std::size_t beeps;
        bool ends;
    } cases[] = {
        {{"a"}, 0, false},
        {{key::esc}, 0, true},
        {{"a", "b"}, 1, false},
        {{"a", key::esc}, 1, false},
        {{"a", "b", "c"}, 1, false},
        {{"a", "b", "c", "d"}, 2, false},
        {{"a", "b", key::esc}, 1, true},
        {{key::up}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.keys));
        FaultyBench bench(ReaderFault::silent);
        ReaderAnswer answer = ReaderAnswer::NON;
        Session session(bench.platform, [&] { answer = wait_reader_bytes(bench.link, 1); });
        session.press_together(c.keys);
        EXPECT_EQ(beeps(bench.platform), c.beeps);
        EXPECT_EQ(session.ended(), c.ends);
        EXPECT_EQ(answer, c.ends ? ReaderAnswer::ESC : ReaderAnswer::NON);
        EXPECT_FALSE(bench.platform.keys_waiting());
    }
}

// ---- flush_reader_input

// A line that takes in one more chunk each time it is looked at, as bytes keep coming while the
// station throws away what it has.
class TrickleLine : public SerialLine {
  public:
    explicit TrickleLine(std::vector<std::string> chunks) : chunks_(chunks.begin(), chunks.end()) {}
    void open(int) override {}
    void close() override {}
    bool is_open() const override { return true; }
    void write(std::string_view) override {}
    std::size_t waiting() override {
        if (!chunks_.empty()) {
            buffer_ += chunks_.front();
            chunks_.pop_front();
        }
        return buffer_.size();
    }
    std::string read(std::size_t count) override {
        ++reads;
        std::string head = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return head;
    }
    bool drained() const { return chunks_.empty() && buffer_.empty(); }
    int reads = 0;

  private:
    std::deque<std::string> chunks_;
    std::string buffer_;
};

TEST(FlushReaderInput, ThrowsAwayUntilTheLineIsSeenEmpty) {
    FakePlatform platform("/tmp");
    Ui ui(platform);
    TrickleLine line({"PRET", "X", "YZ"});
    ReaderLink link(ui, line);
    flush_reader_input(link);
    EXPECT_TRUE(line.drained());
    EXPECT_EQ(line.reads, 3);

    TrickleLine empty({});
    ReaderLink empty_link(ui, empty);
    flush_reader_input(empty_link);
    EXPECT_EQ(empty.reads, 0);
}

// ---- the card prompts

TEST(AwaitCard, InsertDropsEverythingUntilTheCardReport) {
    ReaderBench bench(manual_slot());
    bench.ui.help_text = "help of the operation";
    show_help_line(bench.ui);
    bench.line.write("L");  // echoed, and the reader waits for a card
    bench.noise(3);
    bool reported = false;
    Session session(bench.platform, [&] { reported = await_card(bench.link, CardPrompt::insert); });
    EXPECT_TRUE(notice_is(bench.screen(), 10, " Insérer la carte dans le lecteur "));
    bench.noise(2);
    session.pass(20);
    EXPECT_FALSE(session.ended());
    EXPECT_EQ(bench.line.waiting(), 0u);
    bench.reader().insert_card(bench.line.now());
    session.settle();
    EXPECT_TRUE(session.ended());
    EXPECT_TRUE(work_area_is_blank(bench.screen()));
    EXPECT_EQ(bench.line.waiting(), 23u);  // the card's answer, left for the operation
    EXPECT_TRUE(reported);
    EXPECT_TRUE(row_is(bench.screen(), 25, "help of the operation"));
}

TEST(AwaitCard, RemoveEndsOnlyOnTheRemovalReport) {
    ReaderBench bench(manual_slot());
    bench.reader().insert_card(bench.line.now());
    bench.line.write("U");  // "U", "C" and the result "OK" come back
    Session session(bench.platform, [&] { await_card(bench.link, CardPrompt::remove); });
    EXPECT_FALSE(session.ended());
    EXPECT_EQ(bench.line.waiting(), 0u);
    EXPECT_TRUE(notice_is(bench.screen(), 10, " Enlever la carte du lecteur "));
    EXPECT_TRUE(rows_are(bench.screen(), bench.legend, 25,
                         "{h: Aide:  Le lecteur passe en mode autonome "));
    bench.reader().remove_card(bench.line.now());
    session.settle();
    EXPECT_TRUE(session.ended());
    EXPECT_TRUE(work_area_is_blank(bench.screen()));
}

TEST(AwaitCard, EscClearsTheWorkAreaAndReturns) {
    for (CardPrompt mode : {CardPrompt::insert, CardPrompt::remove}) {
        ReaderBench bench(manual_slot());
        bool reported = true;
        Session session(bench.platform, [&] { reported = await_card(bench.link, mode); });
        session.pass(30);
        EXPECT_FALSE(session.ended());
        session.press(key::esc);
        EXPECT_TRUE(session.ended());
        EXPECT_TRUE(work_area_is_blank(bench.screen()));
        EXPECT_EQ(bench.screen().foreground(), 7);
        EXPECT_FALSE(reported);  // the reader's report is still to come
    }
}

// ---- the result boxes

struct ResultBox {
    const char* name;
    void (*show)(ReaderLink&);
    int top_row;
    std::vector<std::string> lines;
    bool alarm;
};

const ResultBox result_boxes[] = {
    {"code mismatch",
     show_code_mismatch,
     9,
     {"      ATTENTION LE CODE CARTE      ", " NE CORRESPOND PAS A VOTRE LECTEUR ",
      "        RETIREZ VOTRE CARTE        "},
     true},
    {"programming failed",
     show_programming_failed,
     11,
     {" PROBLEME DE PROGRAMMATION ", "    RETIREZ VOTRE CARTE    "},
     true},
    {"programming done",
     show_programming_done,
     9,
     {"  PROGRAMMATION EFFECTUER  ", "    RETIREZ VOTRE CARTE    "},
     false},
};

TEST(ResultBoxes, AppearOnAClearedAreaAndEndOnTheNextReaderByte) {
    for (const ResultBox& box : result_boxes) {
        SCOPED_TRACE(box.name);
        ReaderBench bench;
        bench.scribble();
        bench.noise(3);  // waiting before the box: thrown away, so they do not end it
        Session session(bench.platform, [&] { box.show(bench.link); });
        EXPECT_FALSE(session.ended());
        EXPECT_TRUE(centred_box_is(bench.screen(), box.top_row, box.lines));
        EXPECT_TRUE(row_is(bench.screen(), 5, std::string(78, ' '), 2));
        EXPECT_EQ(bench.platform.sounds(), box.alarm ? alarm_sounds : std::vector<Sound>{});
        session.press("x");  // a key does not end it
        session.pass(20);
        EXPECT_FALSE(session.ended());
        bench.noise(1);
        session.settle();
        EXPECT_TRUE(session.ended());
        EXPECT_TRUE(work_area_is_blank(bench.screen()));
        EXPECT_EQ(bench.line.waiting(), 1u);  // the byte that ended it stays for the caller
    }
}

TEST(ResultBoxes, EscLeavesTheBoxOnScreen) {
    for (const ResultBox& box : result_boxes) {
        SCOPED_TRACE(box.name);
        ReaderBench bench;
        Session session(bench.platform, [&] { box.show(bench.link); });
        session.press(key::esc);
        EXPECT_TRUE(session.ended());
        EXPECT_TRUE(centred_box_is(bench.screen(), box.top_row, box.lines));
    }
}

TEST(ResultBoxes, DialogueProblemDrawsOverTheWorkAreaUntilAKey) {
    ReaderBench bench;
    bench.scribble();
    Session session(bench.platform, [&] { show_dialogue_problem(bench.link); });
    EXPECT_TRUE(notice_is(bench.screen(), 10, " PROBLEME DE DIALOGUE AVEC LE LECTEUR "));
    EXPECT_TRUE(row_is(bench.screen(), 5, "scribble", 3));
    bench.noise(1);
    session.pass(20);
    EXPECT_FALSE(session.ended());  // the reader does not end it
    session.press("q");
    EXPECT_TRUE(session.ended());
    EXPECT_FALSE(bench.platform.keys_waiting());  // the dialogue problem took the key
    EXPECT_TRUE(work_area_is_blank(bench.screen()));
    EXPECT_TRUE(bench.platform.sounds().empty());
}

// ---- identification

// Before the identification the line is closed and the status line shows "?????".
struct IdentificationBench : ReaderBench {
    explicit IdentificationBench(ReaderOptions options = {})
        : ReaderBench(std::move(options), morning, Line::closed) {
        link.version = "?????";
    }
};

TEST(IdentifyReader, TakesTheTwoBytesAsTheVersion) {
    struct Case {
        std::string identification, version;
    } cases[] = {{"I1", "V1.02"},
                 {"I2", "I2"},
                 {"1I", "1I"},
                 {std::string("\0\xFF", 2), std::string("\0\xFF", 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ReaderOptions options;
        options.identification = c.identification;
        IdentificationBench bench(options);
        bench.link.port = 1;
        identify_reader(bench.link);
        EXPECT_EQ(bench.link.version, c.version);
        EXPECT_EQ(bench.line.written(), "R");
        EXPECT_EQ(bench.line.opened_ports(), (std::vector<int>{1, 1}));
        EXPECT_TRUE(bench.line.is_open());
        // The callers clear the exchange's box themselves.
        EXPECT_TRUE(notice_is(bench.screen(), 10, " ATTENTE REPONSE DU LECTEUR "));
    }
}

TEST(IdentifyReader, SilentReaderIsAskedEvery10SecondsThenToBeSwitchedOn) {
    IdentificationBench bench;
    bench.reader().set_fault(ReaderFault::silent, true, bench.line.now());
    Session session(bench.platform, [&] { identify_reader(bench.link); });
    EXPECT_EQ(bench.line.written(), "R");
    session.pass(10.1);
    EXPECT_EQ(bench.line.written(), "RR");
    session.pass(10);
    EXPECT_EQ(bench.line.written(), "RRR");
    EXPECT_TRUE(notice_is(bench.screen(), 10, " ATTENTE REPONSE DU LECTEUR "));
    session.press(key::esc);
    EXPECT_TRUE(notice_is(bench.screen(), 10, " METTRE SOUS TENSION LE LECTEUR "));
    session.pass(60);  // no limit
    EXPECT_FALSE(session.ended());
    EXPECT_EQ(bench.line.written(), "RRR");

    bench.reader().set_fault(ReaderFault::silent, false, bench.line.now());
    bench.reader().switch_off(bench.line.now());
    bench.reader().switch_on(bench.line.now());  // "PRET"
    session.settle();
    EXPECT_TRUE(session.ended());
    EXPECT_TRUE(work_area_is_blank(bench.screen()));
    EXPECT_EQ(bench.link.version, "?????");
    EXPECT_EQ(bench.line.waiting(), 4u);  // left for the next flush
}

TEST(IdentifyReader, EscAtThePowerOnPromptClearsTheWholeScreenInYellowOnBrown) {
    IdentificationBench bench;
    bench.reader().set_fault(ReaderFault::silent, true, bench.line.now());
    bench.ui.help_text = "help";
    show_help_line(bench.ui);
    Session session(bench.platform, [&] { identify_reader(bench.link); });
    session.press(key::esc);
    session.press(key::esc);
    EXPECT_TRUE(session.ended());
    EXPECT_TRUE(
        screen_is(bench.screen(), Legend{ColourPair{colour::yellow, colour::brown}, {}}, ""));
    EXPECT_EQ(bench.link.version, "?????");
}

TEST(IdentifyReader, MissingIdentificationAsksAgainAndEscGivesUp) {
    IdentificationBench bench;
    bench.reader().set_fault(ReaderFault::no_identification, true, bench.line.now());
    Session session(bench.platform, [&] { identify_reader(bench.link); });
    session.pass(6.1);
    EXPECT_EQ(bench.line.written(), "RR");
    session.press(key::esc);  // while waiting for the 2 bytes: no power-on prompt
    EXPECT_TRUE(session.ended());
    EXPECT_TRUE(work_area_is_blank(bench.screen()));
    EXPECT_EQ(bench.link.version, "?????");
}

// A line on which the reader, switched on as the port opens, sends its power-up bytes.
class LineOfAReaderJustSwitchedOn : public SimulatedReaderLine {
  public:
    using SimulatedReaderLine::SimulatedReaderLine;
    void open(int port) override {
        SimulatedReaderLine::open(port);
        reader().switch_off(now());
        reader().switch_on(now());
    }
};

TEST(IdentifyReader, PowerUpBytesDoNotBecomeTheVersion) {
    FakePlatform platform("/tmp");
    Ui ui(platform);
    LineOfAReaderJustSwitchedOn line(platform);
    ReaderLink link(ui, line);
    link.port = 2;
    identify_reader(link);
    EXPECT_EQ(link.version, "V1.02");
    EXPECT_EQ(line.written(),
              "R");  // "PRET" was thrown away before the question, not taken as its echo
}

TEST(IdentifyReader, SwitchedOffReaderFailsTheOpeningWithTheTestBoxShown) {
    IdentificationBench bench;
    bench.link.port = 1;
    bench.reader().switch_off(bench.line.now());
    EXPECT_EQ(raised_code([&] { identify_reader(bench.link); }), error::device_timeout);
    EXPECT_EQ(bench.line.opened_ports(), std::vector<int>{1});
    EXPECT_TRUE(notice_is(bench.screen(), 10, " ** TEST DE LA CARTE ** COM 1 "));
    EXPECT_EQ(bench.line.written(), "");
    EXPECT_EQ(bench.link.version, "?????");
}

}  // namespace
}  // namespace station
