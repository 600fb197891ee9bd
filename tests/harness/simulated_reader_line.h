// The reader line of station tests: a SerialLine whose far end is the simulated reader, run on the
// platform's clock. On a fake platform with a virtual clock every exchange with the reader costs
// no real time and comes out the same on every run.
//
//     SimulatedReaderLine line(platform, default_deck(0x1234, 3, 2025));
//     line.reader().set_fault(ReaderFault::slow_echo, true, line.now());
//     ... run station routines on `line` ...
//     EXPECT_EQ(line.written(), "RR");
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "reader/receive_buffer.h"
#include "reader/serial_line.h"
#include "sim/card_reader.h"

namespace station {

// It keeps the contract of the station's real line (tests/serial_line_contract_test.cpp), down to
// how long it waits for a switched-off reader before it gives up: the open wait and the ready
// wait of a write.
class SimulatedReaderLine : public SerialLine, public InputSource {
  public:
    // Registers itself with the platform's wait; the destructor takes it off again.
    explicit SimulatedReaderLine(Platform& platform, Deck deck = {}, ReaderOptions options = {});
    ~SimulatedReaderLine() override;
    SimulatedReaderLine(const SimulatedReaderLine&) = delete;
    SimulatedReaderLine& operator=(const SimulatedReaderLine&) = delete;

    // Error 24, after the open wait, when the reader is switched off (it does not signal ready).
    // An open line is closed and opened again. What the reader sends while the line is closed is
    // lost, as on a real port.
    void open(int port) override;
    void close() override;
    bool is_open() const override { return open_; }
    // Error 52 when the line is not open; 24, after the ready wait, when the reader is switched
    // off.
    void write(std::string_view bytes) override;
    std::size_t waiting() override;
    // Waits on the platform (keys not watched) until `count` bytes are there. Error 52 when the
    // line is not open.
    std::string read(std::size_t count) override;

    std::optional<double> next_event_at() const override { return reader_.next_output_at(); }
    void pump() override;

    // The reader itself: slot, power, faults, deck. Its calls take the platform's time:
    // `line.reader().insert_card(line.now())`.
    CardReader& reader() { return reader_; }
    double now() { return platform_.monotonic_seconds(); }

    // Every byte the station wrote, in order, since construction or clear_written().
    const std::string& written() const { return written_; }
    void clear_written() { written_.clear(); }
    // The ports opened, in order (1 or 2 each).
    const std::vector<int>& opened_ports() const { return opened_ports_; }
    // The reader's log so far, one entry a line with its time, for failure messages.
    std::string log_text();

  private:
    Platform& platform_;
    CardReader reader_;
    ReceiveBuffer buffer_;
    bool open_ = false;
    std::string written_;
    std::vector<int> opened_ports_;
    std::vector<ReaderLogEntry> log_;
};

}  // namespace station
