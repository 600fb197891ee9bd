#include "tests/harness/simulated_reader_line.h"

#include <cstdio>

#include "base/cp850.h"
#include "base/errors.h"
#include "reader/protocol.h"

namespace station {

SimulatedReaderLine::SimulatedReaderLine(Platform& platform, Deck deck, ReaderOptions options)
    : platform_(platform), reader_(std::move(deck), std::move(options)) {
    platform_.add_source(*this);
}

SimulatedReaderLine::~SimulatedReaderLine() {
    platform_.remove_source(*this);
}

void SimulatedReaderLine::open(int port) {
    close();
    opened_ports_.push_back(port);
    if (!reader_.is_on()) {
        platform_.sleep(protocol::open_wait);
        raise_error(error::device_timeout);
    }
    buffer_.clear();
    open_ = true;
}

void SimulatedReaderLine::close() {
    pump();  // what came while it was open goes with it
    open_ = false;
    buffer_.clear();
}

void SimulatedReaderLine::write(std::string_view bytes) {
    pump();
    if (!open_) raise_error(error::bad_file_number);
    if (!reader_.is_on()) {
        platform_.sleep(protocol::ready_wait);
        raise_error(error::device_timeout);
    }
    written_ += bytes;
    reader_.receive(bytes, now());
}

std::size_t SimulatedReaderLine::waiting() {
    pump();
    return buffer_.waiting();
}

std::string SimulatedReaderLine::read(std::size_t count) {
    while (waiting() < count) {
        if (!open_) raise_error(error::bad_file_number);
        platform_.wait(std::nullopt, false);
    }
    return buffer_.take(count);
}

void SimulatedReaderLine::pump() {
    const std::string bytes = reader_.take_output(now());
    if (open_) buffer_.take_in(bytes);
    for (ReaderLogEntry& entry : reader_.take_log()) log_.push_back(std::move(entry));
}

std::string SimulatedReaderLine::log_text() {
    pump();
    std::string text;
    for (const ReaderLogEntry& entry : log_) {
        char time[32];
        std::snprintf(time, sizeof time, "%10.3f  ", entry.time);
        text += time + cp850::to_utf8(entry.text) + "\n";
    }
    return text;
}

}  // namespace station
