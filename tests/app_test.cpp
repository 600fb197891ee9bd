// The station from its start: the access code, the title box, the main screen and menu loop, and
// the error trap, as the operator meets them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <optional>

#include "app/error_trap.h"
#include "app/main_menu.h"
#include "app/site_address.h"
#include "app/start_program.h"
#include "base/cp850.h"
#include "base/errors.h"
#include "base/files.h"
#include "files/site_file.h"
#include "tests/harness/station_fixture.h"

namespace station {
namespace {

using namespace testing;

struct StartUp : StationTest {};

TEST_F(StartUp, AccessPromptScreen) {
    start_station();
    EXPECT_TRUE(screen_is(screen(), legend, R"(











                            CODE D'ACCES: ----












{a:   Touches valides (01234556789ABCDEF) ou [ENTER] si code d'accés non désiré    })"));
    session->type("1");
    EXPECT_TRUE(row_is(screen(), legend, 12, "CODE D'ACCES: {y:*---}", 29));
}

TEST_F(StartUp, AccessCodeEntries) {
    struct Case {
        const char* stored;
        std::vector<std::string> keys;
        bool accepted;
        int beeps;
    } cases[] = {
        {"    ", {key::enter}, true, 0},
        {"12  ", {"1", "2", key::enter}, true, 0},
        {"A   ", {"a", key::enter}, true, 0},
        {"1   ", {"1", "2", key::backspace, key::enter}, true, 0},
        {"    ", {key::backspace, key::enter}, true, 1},
        {"1   ", {"G", " ", "\x82", key::up, "1", key::enter}, true, 4},
        {"ABCD", {"A", "B", "C", "D"}, true, 0},  // the fourth character ends the entry
        {"1234", {"4", "3", "2", "1"}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        write_file(home() / "CARTES.DAT", site_file_bytes("041", "030", c.stored));
        platform.clear_sounds();
        start_station();
        for (const std::string& k : c.keys) session->press(k);
        EXPECT_EQ(platform.sounds().size(), static_cast<std::size_t>(c.beeps));
        if (c.accepted) {
            EXPECT_FALSE(session->ended());
            EXPECT_TRUE(row_is(screen(), 6, "│     PROGRAMMATEUR CARTE A PUCE    │", 21));
        } else {
            EXPECT_TRUE(session->ended());
            EXPECT_TRUE(row_is(screen(), 12, "CODE D'ACCES: ****", 29));  // the prompt stays
            EXPECT_EQ(platform.current_directory(), "/");
        }
        session.reset();
    }
}

TEST_F(StartUp, EscAtThePromptEndsTheProgram) {
    start_station();
    session->type("12");
    session->press(key::esc);
    EXPECT_TRUE(session->ended());
    EXPECT_TRUE(row_is(screen(), 12, "CODE D'ACCES: **--", 29));
}

// Start-up reads the site file under the installation's lock too: a wait for it is told past a
// second; Esc there ends the program as Esc at the prompt does, and a lock let go lets it go on.
TEST_F(StartUp, AWaitForTheSiteFilesIsToldAndEscEndsTheProgram) {
    for (const bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "let go");
        FileDescriptor other(
            ::open((home() / DirectoryLock::lock_file_name).c_str(), O_RDWR | O_CREAT, 0666));
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(other.get(), F_OFD_SETLK, &whole), 0);
        start_station();
        session->type(access_code);
        session->pass(1.2);
        EXPECT_TRUE(rows_are(screen(), legend, 25,
                             "{h: Fichiers du site occupés (autre station ou serveur): "
                             "patienter, ou Echap       }"));
        if (esc) {
            session->press(key::esc);
            EXPECT_TRUE(session->ended());
            continue;
        }
        other.reset();
        session->pass(0.1);
        EXPECT_TRUE(row_is(screen(), 25, "APPUYER sur une TOUCHE", 30));
        session->press(key::enter);  // title box
        EXPECT_TRUE(screen_shows(screen(), "LIRE IMPERATIVEMENT LES INFORMATIONS TECHNIQUES"));
    }
}

// A validation a killed station left half-way is settled before start-up reads the site file.
TEST_F(StartUp, AValidationLeftHalfWayIsCompletedFirst) {
    const std::string log_line = "12-22-2026    10:29:00       N°:043    Unité:030s"_cp;
    write_file(home() / "MEM.DAT", log_line + "\r\n");
    write_file(home() / pending_validation_name,
               "0\r\n" + log_line + "\r\n" + site_file_bytes("043", "030", access_code));
    start_station();
    log_in();
    EXPECT_EQ(read_file(home() / "CARTES.DAT"), site_file_bytes("043", "030", access_code));
    EXPECT_FALSE(std::filesystem::exists(home() / pending_validation_name));
    EXPECT_EQ(read_file(home() / "MEM.DAT"), log_line + "\r\n");
}

TEST_F(StartUp, AFifthKeyIsLeftForTheTitleBox) {
    start_station();
    session->type("1234");
    EXPECT_TRUE(row_is(screen(), 25, "APPUYER sur une TOUCHE", 30));
    session->press(key::esc);  // read by the title box's prompt, which ends the program
    EXPECT_TRUE(session->ended());
}

TEST(TitleBox, AnAddressLineIsCentredWithTheOddBlankOnTheRight) {
    struct Case {
        std::string_view text;
        std::string_view line;
    };
    const Case cases[] = {
        {"", "│                                   │"},
        {"12, rue X", "│             12, rue X             │"},
        {"Adresse du site", "│          Adresse du site          │"},
        {"Zone Sud", "│             Zone Sud              │"},
        {"Côté Est", "│             Côté Est              │"},
        {"Une ligne de trente-cinq caractères", "│Une ligne de trente-cinq caractères│"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cp850::to_utf8(title_box_address_line(cp850::from_utf8(c.text))), c.line)
            << c.text;
}

TEST_F(StartUp, TitleBoxThenIdentificationThenNotice) {
    start_station();
    session->type(access_code);
    // Rows 10-12: the site's address as the build was configured.
    std::string address;
    for (Cp850Literal text : settings::address_lines)
        address += std::string(20, ' ') +
                   literal_text(cp850::to_utf8(title_box_address_line(text))) + "\n";
    EXPECT_TRUE(screen_is(screen(), legend, R"(



                    ┌───────────────────────────────────┐
                    │                                   │
                    │     PROGRAMMATEUR CARTE A PUCE    │
                    │               QM731               │
                    │                                   │
                    │             KIT TOLVA             │
)" + address + R"(                    │                                   │
                    └───────────────────────────────────┘










{k:                             APPUYER sur une TOUCHE)"));
    session->press("x");
    // The notice comes before the status line shows what the identification found.
    EXPECT_TRUE(
        row_is(screen(), 23,
               "│ ▒▒ Logiciel: V1.21 ▒▒████▒▒ Lecteur Carte: ????? ▒▒████▒▒ Date:12-22-2026 ▒▒ │"));
    EXPECT_TRUE(rows_are(screen(), legend, 7, R"(
│             {e:┌─────────────────────────────────────────────────┐}              │
│             {e:│ LIRE IMPERATIVEMENT LES INFORMATIONS TECHNIQUES │}              │
│             {e:│                                                 │}              │
│             {e:│             TOUCHES DE COMMANDES                │}              │
│             {e:│     Dans toutes les fonctions la touche [ESC]   │}              │
│             {e:│        permet le retour au menu principal       │}              │
│             {e:│                                                 │}              │
│             {e:└─────────────────────────────────────────────────┘}              │)"));
    EXPECT_EQ(line.opened_ports(), (std::vector<int>{2, 2}));
    session->press("Q");  // only closes the notice
    EXPECT_FALSE(session->ended());
    EXPECT_TRUE(
        row_is(screen(), 23,
               "│ ▒▒ Logiciel: V1.21 ▒▒████▒▒ Lecteur Carte: V1.02 ▒▒████▒▒ Date:12-22-2026 ▒▒"));
    EXPECT_TRUE(row_is(screen(), 23, "▒▒ │", 77));
    EXPECT_TRUE(row_is(screen(), 25, " AIDE: Sélection rubriques."));
}

TEST_F(StartUp, ReaderPortFromTheCommandLine) {
    struct Case {
        std::string argument;
        int port;
    } cases[] = {{"1", 1}, {" 1", 1}, {"2", 2}, {"3", 2}, {"COM1", 2}, {"", 2}, {"1x", 1}};
    for (const Case& c : cases) EXPECT_EQ(choose_reader_port(c.argument), c.port) << c.argument;
}

struct MainMenu : StationTest {};

TEST_F(MainMenu, MainScreen) {
    start_station();
    log_in();
    EXPECT_TRUE(screen_is(screen(), legend, R"(
{h:   }{l:L}{n:ECTURE     }{l:R}{n:ECHARGER    }{l:P}{n:ROGRAMMER    }{l:E}{n:FFACER    }{l:I}{n:NFORMATIONS      }{l:Q}{n:UITTER  }
┌──────────────────────────────────────────────────────────────────────────────┐
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
│──────────────────────────────────────────────────────────────────────────────│
│ {h:▒▒ Logiciel: V1.21 ▒▒████▒▒ Lecteur Carte: V1.02 ▒▒████▒▒ Date:12-22-2026 ▒▒} │
└──────────────────────────────────────────────────────────────────────────────┘
{h: AIDE: Sélection rubriques.)"));
}

TEST_F(MainMenu, OtherKeysOnlyRedraw) {
    start_station();
    log_in();
    for (const std::string& k :
         {key::esc, key::enter, std::string("7"), key::up, std::string("z")}) {
        session->press(k);
        EXPECT_FALSE(session->ended());
        EXPECT_TRUE(row_is(screen(), 25, " AIDE: Sélection rubriques."));
    }
    EXPECT_TRUE(platform.sounds().empty());
}

TEST_F(MainMenu, QuitLeavesABlankGreyScreen) {
    start_station();
    log_in();
    session->press("q");
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(session->escaped(), "");
    EXPECT_TRUE(screen_is(screen(), Legend{ColourPair{colour::grey, colour::black}, {}}, ""));
    EXPECT_FALSE(line.is_open());
    EXPECT_EQ(platform.current_directory(), "/");
}

struct Trap : StationTest {};

TEST_F(Trap, MissingSiteFileRestartsAtTheAccessCode) {
    std::filesystem::remove(home() / "CARTES.DAT");
    start_station();
    session->type(access_code);
    EXPECT_TRUE(rows_are(screen(), legend, 10, R"(
                           {e:┌────────────────────────┐}
                           {e:│ FICHIER INTROUVABLE ...│}
                           {e:└────────────────────────┘})"));
    EXPECT_EQ(platform.sounds().size(), 4u);  // the alarm
    // The box names no file; the system log does.
    EXPECT_EQ(platform.logged_errors(), std::vector<std::string>{"error 53 (file not found): " +
                                                                 (home() / "CARTES.DAT").string() +
                                                                 ": No such file or directory"});
    session->press(key::esc);  // any key, Esc included, closes the box
    EXPECT_FALSE(session->ended());
    EXPECT_TRUE(row_is(screen(), 12, "CODE D'ACCES: ----", 29));
}

// A file system that gives no locks (NFS without its lock service) refuses the installation's
// lock: the box is error 57 as for any input/output failure, and the log line says why and how
// to mend it.
int refuse_every_lock(FileStep step, const std::filesystem::path&, int error) {
    return step == FileStep::lock ? ENOLCK : error;
}

TEST_F(Trap, AFileSystemWithoutLocksIsError57AndTheLogSaysHowToMendIt) {
    check_file_steps(refuse_every_lock);
    start_station();
    session->type(access_code);
    EXPECT_TRUE(screen_shows(screen(), "│ ERREUR TYPE:  57 │"));
    ASSERT_FALSE(platform.logged_errors().empty());
    const std::string logged = platform.logged_errors().back();
    check_file_steps(nullptr);
    EXPECT_NE(logged.find((home() / ".cardstation.lock").string()), std::string::npos) << logged;
    EXPECT_NE(logged.find("mount it with locking (not nolock"), std::string::npos) << logged;
}

// An installation directory that cannot be entered is never swapped for the one the station was
// started in, whatever site file lies there: the box of the cause, a log line that names the
// directory, and the access code again.
TEST_F(Trap, AnInstallationDirectoryThatCannotBeEnteredIsNoOther) {
    ScratchDirectory started_in;
    const std::string stray_site_file = site_file_bytes("500", "030", access_code);
    write_file(started_in / "CARTES.DAT", stray_site_file);
    platform.start_in(started_in.path());
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string box, log_line;
    } const cases[] = {
        {"missing", [&] { std::filesystem::remove_all(home()); }, "│ FICHIER INTROUVABLE ...│",
         "error 53 (file not found): " + home().string() + ": No such file or directory"},
        {"a file",
         [&] {
             std::filesystem::remove_all(home());
             write_file(home(), stray_site_file);
         },
         "│ ERREUR TYPE:  76 │",
         "error 76 (a part of the path is not a directory): " + home().string() +
             ": Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        start_station();
        session->type(access_code);
        EXPECT_TRUE(screen_shows(screen(), c.box));
        ASSERT_FALSE(platform.logged_errors().empty());
        EXPECT_EQ(
            platform.logged_errors().back(),
            c.log_line + "; the installation directory (CARDSTATION_HOME) cannot be made current");
        session->press("x");
        EXPECT_TRUE(row_is(screen(), 12, "CODE D'ACCES: ----", 29));
        EXPECT_EQ(platform.current_directory(), started_in.path());
        EXPECT_EQ(read_file(started_in / "CARTES.DAT"), stray_site_file);
    }
}

TEST_F(Trap, ShortSiteFile) {
    write_file(home() / "CARTES.DAT", "041\r\n030\r\n");
    start_station();
    session->type(access_code);
    EXPECT_TRUE(screen_shows(screen(), "│ ERREUR TYPE:  62 │"));
    session->press("x");
    EXPECT_TRUE(row_is(screen(), 12, "CODE D'ACCES: ----", 29));
}

// Something that is no regular file where the station reads its site file or its information
// file is refused at once: the bad file's box, then the access code again.
TEST_F(Trap, AFileThatIsNoRegularFileShowsTheBadFileBox) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
        bool site_file;
    };
    const auto pipe = [](const std::filesystem::path& path) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    };
    const auto endless = [](const std::filesystem::path& path) {
        std::filesystem::create_symlink("/dev/zero", path);
    };
    const auto directory = [](const std::filesystem::path& path) {
        std::filesystem::create_directory(path);
    };
    const std::vector<Case> cases = {
        {"site file, a pipe", pipe, true},
        {"site file, a directory", directory, true},
        {"information file, a pipe", pipe, false},
        {"information file, a link to /dev/zero", endless, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = home() / (c.site_file ? "CARTES.DAT" : "INF_CART.ASC");
        const std::string site_file = read_file(home() / "CARTES.DAT");
        if (c.site_file) std::filesystem::remove(path);
        ASSERT_NO_FATAL_FAILURE(c.plant(path));
        start_station();
        if (c.site_file) {
            session->type(access_code);
        } else {
            log_in();
            session->press("i");
        }
        EXPECT_TRUE(screen_shows(screen(), "│ NOM DE FICHIER INCORRECT  ERR: 64 │"));
        session->press("x");
        EXPECT_TRUE(row_is(screen(), 12, "CODE D'ACCES: ----", 29));
        session->press(key::esc);
        EXPECT_TRUE(session->ended());
        session.reset();
        std::filesystem::remove(path);
        if (c.site_file) write_file(path, site_file);
    }
}

TEST_F(Trap, RestartAsksForTheCodeAndShowsTheTitleBoxAgain) {
    write_file(home() / "CARTES.DAT", "041\r\n030\r\n");
    start_station();
    session->type(access_code);
    write_file(home() / "CARTES.DAT", site_file_bytes("041", "030", access_code));
    session->press("x");
    log_in();  // code, title box, identification and notice all again
    EXPECT_EQ(line.opened_ports().size(), 2u);
}

// While it lives, files may grow to `bytes` only: a write past that fails with EFBIG, as on a
// site whose file size limit the log has reached.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, before_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_handler_);
    }

  private:
    rlimit before_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

TEST_F(Trap, ALogThatCannotTakeTheLineLeavesTheSiteFileAsItWas) {
    const std::filesystem::path site = home() / "CARTES.DAT", log = home() / "MEM.DAT";
    const std::string site_before = read_file(site);
    const std::string log_before =
        "03-01-2025    10:00:00       N°:041    Unité:030s\r\n"_cp
        "03-01-2025    10:05:00       N°:042    Unité:030s\r\n"_cp;
    struct Case {
        std::string log_is;
        std::string box;
    } const cases[] = {
        {"a directory", "│ NOM DE FICHIER INCORRECT  ERR: 64 │"},
        {"at the file size limit", "│ ERREUR TYPE:  61 │"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("MEM.DAT " + c.log_is);
        std::filesystem::remove_all(log);
        std::optional<FileSizeLimit> limit;
        if (c.log_is == "a directory") {
            std::filesystem::create_directory(log);
        } else {
            write_file(log, log_before);
            limit.emplace(log_before.size());  // room for the site file, none for one more line
        }
        start_station();
        log_in();
        session->press("p");
        session->press("2");
        session->type("1234");
        session->press(key::enter);
        session->type("5678");
        for (int field = 2; field <= 5; ++field) session->press(key::enter);
        EXPECT_TRUE(screen_shows(screen(), c.box));
        session->press(key::enter);
        EXPECT_TRUE(row_is(screen(), 12, "CODE D'ACCES: ----", 29));
        limit.reset();
        EXPECT_EQ(read_file(site), site_before);  // number 041 is still the next card's
        if (c.log_is == "a directory")
            EXPECT_TRUE(std::filesystem::is_empty(log));
        else
            EXPECT_EQ(read_file(log), log_before);
        for (const auto& entry : std::filesystem::directory_iterator(home()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".CARTES.DAT.new-"));
        session.reset();
    }
}

TEST(ErrorMessages, EveryCodeHasItsText) {
    struct Case {
        int code;
        std::string text;
    } cases[] = {
        {4, " ERREUR TYPE:  4 "},
        {5, " APPEL de FONCTION INTERDIT:  5 "},
        {6, " Dépassement de capacité :  6 "},
        {9, " Indice en dehors des limites:  9 "},
        {14, " ESPACE POUR CHAINES SATUREE   ERR: 14 "},
        {24, "METTRE SOUS TENSION LE PROGRAMMATEUR, Vérifier le câble ou les connections"},
        {52, " Nom ou numéro de fichier incorrect:  52 "},
        {53, " FICHIER INTROUVABLE ..."},
        {55, " FICHIER DEJA OUVERT "},
        {57, " ERREUR TYPE:  57 "},
        {64, " NOM DE FICHIER INCORRECT  ERR: 64 "},
        {69, " Dépassement de capacité TAMPON de COMMUNICATION:  69 "},
        {75, " FICHIER déjà OUVERT    ERR: 75 "},
        {62, " ERREUR TYPE:  62 "},
    };
    for (const Case& c : cases) EXPECT_EQ(cp850::to_utf8(error_message(c.code)), c.text) << c.code;
    EXPECT_EQ(error_message(24).size(), 74u);
}

TEST(ErrorLog, OneLineWithTheCodeTheFileTheReasonAndAHint) {
    struct Case {
        StationError failure;
        std::string line;
    } cases[] = {
        {StationError{5}, "error 5 (argument out of range)"},
        {StationError{62, "/srv/station/CARTES.DAT"},
         "error 62 (read past the end of a file): /srv/station/CARTES.DAT"},
        {StationError{75, "/dev/ttyUSB0", EACCES, "join the group dialout"},
         "error 75 (access refused): /dev/ttyUSB0: Permission denied; join the group dialout"},
        {StationError{24, "/dev/ttyS1", 0, "is the reader on?"},
         "error 24 (reader line timed out): /dev/ttyS1; is the reader on?"},
        {StationError{64, "/srv/station/MEM.DAT", EISDIR},
         "error 64 (not a regular file, or not a usable name): /srv/station/MEM.DAT: Is a "
         "directory"},
        {StationError{76, "/srv/station/CARTES.DAT/MEM.DAT", ENOTDIR},
         "error 76 (a part of the path is not a directory): /srv/station/CARTES.DAT/MEM.DAT: Not a "
         "directory"},
        {StationError{200}, "error 200 (error)"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_log_line(c.failure), c.line);
}

struct TrapOutcomes : StationTest {
    Station station{platform, line};
};

TEST_F(TrapOutcomes, CodeFiveContinuesNineEndsOthersRestart) {
    bool continued = false;
    session = std::make_unique<Session>(platform, [&] {
        run_step(station, [] { raise_error(error::illegal_function_call); });
        continued = true;
        line.open(2);
        try {
            run_step(station, [] { raise_error(error::communication_buffer_overflow); });
        } catch (const Restart&) {
            EXPECT_FALSE(line.is_open());  // 69 closes the reader line first
            run_step(station, [] { raise_error(error::subscript_out_of_range); });
        }
    });
    EXPECT_TRUE(screen_shows(screen(), "│ APPEL de FONCTION INTERDIT:  5 │"));
    session->press("x");
    EXPECT_TRUE(continued);
    EXPECT_TRUE(screen_shows(screen(), "TAMPON de COMMUNICATION:  69"));
    session->press("x");
    EXPECT_TRUE(screen_shows(screen(), "│ Indice en dehors des limites:  9 │"));
    session->press(key::esc);
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(session->escaped(), "");
    EXPECT_TRUE(screen_shows(screen(), "Indice en dehors des limites"));  // the box stays
    EXPECT_EQ(platform.current_directory(), "/");
}

}  // namespace
}  // namespace station
