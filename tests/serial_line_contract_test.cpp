// What every reader line promises the station, checked on the real line (on a pseudo-terminal,
// the test playing the reader) and on the simulated line the station tests use, so that a test
// on the simulated line is a test of what the station meets on a real one.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "base/errors.h"
#include "reader/tty_serial_line.h"
#include "tests/harness/fake_platform.h"
#include "tests/harness/pty_reader_end.h"
#include "tests/harness/scratch_files.h"
#include "tests/harness/simulated_reader_line.h"

namespace station {
namespace {

using testing::raised_code;

// The station's line on COM1, a pseudo-terminal whose other end answers as a reader would.
struct RealLine {
    testing::ReaderEnd reader;
    testing::PollingPlatform platform;
    TtySerialLine line{platform};

    // The reader takes the station's identification request and answers it.
    std::string reader_answers_identification() {
        const std::string got = reader.receive(1);
        reader.send("RI1");
        return got;
    }
};

struct SimulatedLine {
    testing::FakePlatform platform{"/"};
    SimulatedReaderLine line{platform};

    // The simulated reader answers by itself.
    std::string reader_answers_identification() {
        const std::string got = line.written();
        line.clear_written();
        return got;
    }
};

template <typename Line>
class SerialLineContract : public ::testing::Test {
  protected:
    Line side;
    SerialLine& line() { return side.line; }

    // The bytes stated as they cross the line.
    void identify() {
        line().write("R");
        EXPECT_EQ(side.reader_answers_identification(), "R");
        EXPECT_EQ(line().read(1), "R");
        EXPECT_EQ(line().read(2), "I1");
        EXPECT_EQ(line().waiting(), 0u);
    }
};

using Lines = ::testing::Types<RealLine, SimulatedLine>;
class LineNames {
  public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, RealLine> ? "TtySerialLine" : "SimulatedReaderLine";
    }
};
TYPED_TEST_SUITE(SerialLineContract, Lines, LineNames);

TYPED_TEST(SerialLineContract, AClosedLineRefusesWritesAndReadsAndHasNothingWaiting) {
    SerialLine& line = this->line();
    for (int round = 0; round < 2; ++round) {  // never opened, then opened and closed
        EXPECT_FALSE(line.is_open());
        line.close();  // closing a closed line does nothing
        EXPECT_EQ(line.waiting(), 0u);
        EXPECT_EQ(raised_code([&] { line.write("R"); }), error::bad_file_number);
        EXPECT_EQ(raised_code([&] { line.read(1); }), error::bad_file_number);
        line.open(1);
        EXPECT_TRUE(line.is_open());
        line.close();
    }
}

TYPED_TEST(SerialLineContract, CarriesTheExchangeBothWays) {
    this->line().open(1);
    this->identify();
}

TYPED_TEST(SerialLineContract, OpeningAnOpenLineOpensItAgain) {
    SerialLine& line = this->line();
    line.open(1);
    line.open(1);  // as the station's start does: the second opening is the one used
    EXPECT_TRUE(line.is_open());
    this->identify();
    line.close();
    EXPECT_FALSE(line.is_open());
}

}  // namespace
}  // namespace station
