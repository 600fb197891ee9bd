// An installation shared by two operators who are not root, prepared as the README says: root
// runs cardstation-setup --group, each operator is a member of the group. Each logs in under a
// umask that gives nothing to the group and programs a card; the second can rewrite the site file
// and append to the log that the first one's station made.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/cp850.h"
#include "tests/e2e/station_e2e.h"
#include "tests/harness/scratch_files.h"
#include "ui/layout.h"

namespace station::e2e {
namespace {

using station::testing::read_file;
using station::testing::write_file;

const std::string blank_card =
    "type=BLANK code=0000 number=000 duration=000 date=00-1999 error_bits=0 units=0 "
    "manufacturer=0A1B";

struct Operator {
    uid_t uid;
    gid_t own_group;  // the operator's own group, which is not the installation's
};

// A user id and group id that nobody on this machine has, from `from` on.
uid_t unused_id(uid_t from) {
    while (::getpwuid(from) || ::getgrgid(from)) ++from;
    return from;
}

class SharedInstallation : public StationE2E {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "running the station as other users takes root";
        ASSERT_NO_FATAL_FAILURE(add_a_group_of_this_test_alone());
        const uid_t first = unused_id(61000);
        operators = {{first, first}, {unused_id(first + 1), unused_id(first + 1)}};
    }
    void TearDown() override { window.reset(); }

    // The installation's group is a line in a copy of the machine's group file that only this
    // test's processes see (a mount namespace of its own, which ends with the test), so that the
    // test never adds a group to the machine it runs on, even when it is killed half-way.
    void add_a_group_of_this_test_alone() {
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
            << std::strerror(errno);
        group = unused_id(61000);
        group_name = "cs-operators-" + std::to_string(::getpid());
        const std::filesystem::path copy = group_files / "group";
        write_file(copy, read_file("/etc/group") + group_name + ":x:" + std::to_string(group) +
                             ":\n");
        ASSERT_EQ(::mount(copy.c_str(), "/etc/group", nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        ASSERT_NE(::getgrnam(group_name.c_str()), nullptr);
    }

    // The reader's side of the line is the group's, as a serial device of a group such as
    // dialout is.
    void give_the_line_to_the_group() {
        const std::filesystem::path device = std::filesystem::canonical(home() / first_port);
        ASSERT_EQ(::chown(device.c_str(), 0, group), 0);
        ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
    }

    // The station in the window as `who`, a member of the group, with a umask that gives the
    // group nothing.
    void start_station_as(const Operator& who) {
        window = std::make_unique<TmuxWindow>(
            "setpriv --reuid=" + std::to_string(who.uid) +
            " --regid=" + std::to_string(who.own_group) + " --groups=" + std::to_string(group) +
            " /bin/sh -c " + shell_quote("umask 077 && exec " + station_command()));
    }

    // Programs the blank card `card` as a client card of code 1234, then quits.
    void program_a_card(int card) {
        ASSERT_NO_FATAL_FAILURE(log_in());
        window->type("p");
        ASSERT_SCREEN(window->wait_for("2 - CARTE CLIENT"));
        window->type("2");
        ASSERT_SCREEN(window->wait_for("Ancien  code"));
        for (const char* text : {"0000", "1234", "", ""}) {
            window->type(text);
            window->press("Enter");
        }
        ASSERT_SCREEN(window->wait_for_row(
            25, " Help: Lance la programmation de tous les codes saisies impérativement."));
        window->press("Enter");
        ASSERT_SCREEN(window->wait_for("Insérer la carte dans le lecteur"));
        tell_reader("insert " + std::to_string(card));
        ASSERT_SCREEN(window->wait_for("PROGRAMMATION EFFECTUER"));
        tell_reader("remove");
        ASSERT_SCREEN(window->wait_for("Ancien  code"));
        window->press("Escape");
        ASSERT_SCREEN(window->wait_for_row(layout::help_row, " AIDE: Sélection rubriques."));
        window->type("q");
        ASSERT_SCREEN(window->wait_for_exit() == 0);
    }

    struct stat status_of(const std::string& name) const {
        struct stat status {};
        EXPECT_EQ(::stat((home() / name).c_str(), &status), 0) << name;
        return status;
    }

    void expect_the_groups(const std::string& name, uid_t owner) const {
        SCOPED_TRACE(name);
        const struct stat status = status_of(name);
        EXPECT_EQ(status.st_uid, owner);
        EXPECT_EQ(status.st_gid, group);
        EXPECT_EQ(status.st_mode & 0777, 0660u) << std::oct << (status.st_mode & 0777);
    }

    testing::ScratchDirectory group_files;
    std::string group_name;
    gid_t group = 0;
    std::vector<Operator> operators;
};

TEST_F(SharedInstallation, TwoOperatorsProgramAndLogInTurn) {
    ASSERT_NO_FATAL_FAILURE(set_up_home(access_code, "--group " + group_name + " --number 041"));
    const std::string code_lines = read_file(home() / "CARTES.DAT").substr(10);
    // As an installation from before the setup tool made them: the first station makes both.
    std::filesystem::remove(home() / "MEM.DAT");
    std::filesystem::remove(home() / ".cardstation.lock");
    write_file(home() / "deck.txt", blank_card + "\n" + blank_card + "\n");
    ASSERT_NO_FATAL_FAILURE(start_reader("--manual --no-pacing --echo-delay 0"));
    ASSERT_NO_FATAL_FAILURE(give_the_line_to_the_group());

    start_station_as(operators[0]);
    ASSERT_NO_FATAL_FAILURE(program_a_card(1));
    EXPECT_EQ(read_file(home() / "CARTES.DAT"), "042\r\n030\r\n" + code_lines);
    expect_the_groups("CARTES.DAT", operators[0].uid);
    expect_the_groups("MEM.DAT", operators[0].uid);
    expect_the_groups(".cardstation.lock", operators[0].uid);

    start_station_as(operators[1]);
    ASSERT_NO_FATAL_FAILURE(program_a_card(2));
    EXPECT_EQ(read_file(home() / "CARTES.DAT"), "043\r\n030\r\n" + code_lines);
    expect_the_groups("CARTES.DAT", operators[1].uid);
    expect_the_groups("MEM.DAT", operators[0].uid);

    const std::string log = read_file(home() / "MEM.DAT");
    const std::vector<std::string> numbers = {" N°:042    Unité:030s"_cp,
                                              " N°:043    Unité:030s"_cp};
    ASSERT_EQ(log.size(), 2 * (28 + numbers[0].size() + 2)) << log;
    EXPECT_EQ(log.substr(28, numbers[0].size() + 2), numbers[0] + "\r\n");
    EXPECT_EQ(log.substr(28 + numbers[0].size() + 2 + 28), numbers[1] + "\r\n");
}

// An operator not yet in the group, who starts the station where a site file of the same code
// lies, is refused the installation directory: its box, never a login with the other file.
TEST_F(SharedInstallation, AnOperatorOutsideTheGroupIsRefusedTheDirectoryAndGetsNoOther) {
    ASSERT_NO_FATAL_FAILURE(set_up_home(access_code, "--group " + group_name + " --number 041"));
    testing::ScratchDirectory started_in;
    std::filesystem::permissions(started_in.path(), std::filesystem::perms(0755));
    const std::string stray_site_file = "500" + read_file(home() / "CARTES.DAT").substr(3);
    write_file(started_in / "CARTES.DAT", stray_site_file);
    std::filesystem::permissions(started_in / "CARTES.DAT", std::filesystem::perms(0666));

    const Operator& outsider = operators[0];
    window = std::make_unique<TmuxWindow>(
        "/bin/sh -c " + shell_quote("cd " + shell_quote(started_in.path().string()) +
                                    " && exec setpriv --reuid=" + std::to_string(outsider.uid) +
                                    " --regid=" + std::to_string(outsider.own_group) +
                                    " --clear-groups " + station_command()));
    ASSERT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
    window->type(access_code);
    EXPECT_SCREEN(window->wait_for("│ FICHIER déjà OUVERT    ERR: 75 │"));
    window->press("Enter");
    EXPECT_SCREEN(window->wait_for("CODE D'ACCES: ----"));
    window->press("Escape");
    EXPECT_SCREEN(window->wait_for_exit() == 0);
    EXPECT_EQ(read_file(started_in / "CARTES.DAT"), stray_site_file);
    EXPECT_FALSE(std::filesystem::exists(started_in / "MEM.DAT"));
}

}  // namespace
}  // namespace station::e2e
