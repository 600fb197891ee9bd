#include "tests/harness/station_fixture.h"

#include "app/station.h"
#include "files/site_file.h"
#include "tests/harness/cards.h"

namespace station::testing {

std::string site_file_bytes(const std::string& number, const std::string& duration,
                            const std::string& access_code) {
    std::string bytes = number + "\r\n" + duration + "\r\n";
    for (const std::string& line : encode_access_code(access_code)) bytes += line + "\r\n";
    return bytes;
}

void insert_card(SimulatedReaderLine& line, Session& session) {
    line.reader().insert_card(line.now());
    session.settle();
}

void remove_card(SimulatedReaderLine& line, Session& session) {
    line.reader().remove_card(line.now());
    session.settle();
}

StationTest::StationTest() : platform(home_dir.path()), line(platform, test_deck()) {
    write_file(home() / "CARTES.DAT", site_file_bytes("041", "030", access_code));
}

StationTest::~StationTest() {
    session.reset();
}

void StationTest::start_station() {
    session.reset();
    session = std::make_unique<Session>(platform, [this] { run_station(platform, line); });
}

void StationTest::log_in() {
    session->type(access_code);
    ASSERT_TRUE(row_is(screen(), 25, "APPUYER sur une TOUCHE", 30));
    session->press(key::enter);  // title box
    ASSERT_TRUE(screen_shows(screen(), "LIRE IMPERATIVEMENT LES INFORMATIONS TECHNIQUES"));
    session->press(key::enter);  // start-up notice
    ASSERT_TRUE(row_is(screen(), 25, " AIDE: Sélection rubriques."));
}

}  // namespace station::testing
