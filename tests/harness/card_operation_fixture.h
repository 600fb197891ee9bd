// A card operation on its own, without the menu around it: the toolkit and the reader link on the
// fake platform, the simulated reader with its default deck on the line, and an installation
// directory with a site file, made current as start-up makes it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card/operation_record.h"
#include "card/program_card.h"
#include "files/site_file.h"
#include "reader/reader_link.h"
#include "sim/deck.h"
#include "tests/harness/cards.h"
#include "tests/harness/fake_platform.h"
#include "tests/harness/screen_check.h"
#include "tests/harness/session.h"
#include "tests/harness/simulated_reader_line.h"
#include "tests/harness/station_fixture.h"
#include "ui/toolkit.h"
#include "ui/ui.h"

namespace station::testing {

// The bytes as hex, for failure messages that can be read.
std::string hex_bytes(std::string_view bytes);
// The CR LF lines of a file's text; a last line without its line end is marked.
std::vector<std::string> crlf_lines(const std::string& text);
// The records of a ledger file, each as its fields, after checking the header line and that
// every line ends with CR LF; no quoted fields (the station's records hold none).
std::vector<std::vector<std::string>> ledger_fields(const std::filesystem::path& path);
// "P", the 13 block bytes, "O": what the reader receives to write a card.
std::string programming_sequence(std::initializer_list<int> block);

class CardOperationTest : public ::testing::Test {
  public:
    // Program card on the fixture's site file state, as an operation to start.
    std::function<void(ReaderLink&, Ledger&)> programming() {
        return [this](ReaderLink& l, Ledger& g) { program_card(l, g, site_state); };
    }

  protected:
    CardOperationTest();
    ~CardOperationTest() override { session.reset(); }

    // Runs `operation` in a session of its own, the session before let go first.
    void start(std::function<void(ReaderLink&, Ledger&)> operation);
    const Screen& screen() const { return ui.screen; }
    void insert_card() { testing::insert_card(line, *session); }
    void remove_card() { testing::remove_card(line, *session); }
    std::string site_file() const;
    std::vector<std::string> log_lines() const;
    bool log_exists() const;
    // The ledger's records, each as its fields (ledger_fields).
    std::vector<std::vector<std::string>> ledger_records() const;
    const CardFields& card(std::size_t index) { return line.reader().deck().cards[index].fields; }
    long sounds_like(const Sound& sound) const {
        return std::count(platform.sounds().begin(), platform.sounds().end(), sound);
    }
    // The box whose top left corner is there is the form's active one.
    bool box_is_active(int top_row, int left_column) const {
        return screen().cell(top_row, left_column).bg == colour::brown;
    }

    // An operation draws on part of the screen only: what it leaves alone is not looked at.
    const Legend legend{std::nullopt, station_colour_names};
    ScratchDirectory home;
    FakePlatform platform{home.path()};  // 22 December 2026
    SimulatedReaderLine line{platform, test_deck()};
    Ui ui{platform};
    ReaderLink link{ui, line};
    Ledger ledger{platform, link, platform.station_identity()};
    SiteFileState site_state{"042"};  // as start-up leaves it
    std::unique_ptr<Session> session;
};

}  // namespace station::testing
