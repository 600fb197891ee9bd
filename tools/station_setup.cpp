#include "tools/station_setup.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "base/command_line.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/usage.h"
#include "base/write_all.h"
#include "card/card_image.h"
#include "files/access_code.h"
#include "files/information_file.h"
#include "files/ledger.h"
#include "files/programming_log.h"
#include "files/site_file.h"
#include "files/site_lock.h"

namespace station {

namespace {

constexpr std::string_view default_card_number = "001";
constexpr std::string_view default_unit_duration = "030";
// The site file holds the (scrambled) access code: neither it nor its directory is for others.
constexpr mode_t site_file_mode = 0640;
constexpr mode_t home_mode = 0750;
// With --group the operators of the group share the directory: what one of them makes inside it
// is the group's (the set-group-ID bit), and they read and write the site file and the log.
constexpr mode_t group_home_mode = S_ISGID | 0770;
constexpr mode_t group_file_mode = 0660;
// The files of the directory that the station writes, and with --group its operators.
constexpr std::array<std::string_view, 4> written_files = {
    site_file_name, programming_log_name, ledger_file_name, DirectoryLock::lock_file_name};

constexpr std::string_view usage_text =
    "Usage: cardstation-setup [--home DIR] [--group NAME] [--number N]\n"
    "                         [--duration S] [--replace] [--info FILE]\n"
    "       cardstation-setup [--home DIR] --show\n"
    "       cardstation-setup [--home DIR] --locked COMMAND [ARG...]\n"
    "\n"
    "Prepares a station's installation directory: writes its site file CARTES.DAT\n"
    "and installs the information file INF_CART.ASC. An existing site file keeps\n"
    "its access code.\n"
    "\n"
    "  --home DIR     the installation directory (default: $CARDSTATION_HOME,\n"
    "                 else /var/lib/cardstation); made when missing\n"
    "  --group NAME   share the directory with the operators of group NAME: the\n"
    "                 directory becomes 2770 (2775 if others could read it) with\n"
    "                 that group, CARTES.DAT, MEM.DAT and REGISTRE.CSV 0660\n"
    "                 with that group (MEM.DAT is made when missing)\n"
    "  --number N     the next card number, 1-999 (default: as it is, else 001)\n"
    "  --duration S   the unit duration in seconds, 0-255 (default: as it is,\n"
    "                 else 030)\n"
    "  --replace      write a new site file, with a new access code, over the\n"
    "                 existing one\n"
    "  --info FILE    install FILE as INF_CART.ASC, also over an existing one\n"
    "  --show         show the next card number, the unit duration and whether\n"
    "                 a code is set\n"
    "  --locked COMMAND [ARG...]\n"
    "                 run COMMAND with its arguments (no shell) while holding\n"
    "                 the installation's lock, the one every station and tool\n"
    "                 takes, on this PC and across PCs over NFS, once the site\n"
    "                 files agree; for backups, restores and moving MEM.DAT\n"
    "                 aside. Everything after --locked is the command's\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "The access code (0 to 4 characters 0-9 and A-F; none for a station opened\n"
    "with Enter alone) is asked twice without echo on a terminal, or read as one\n"
    "line from standard input when that is not a terminal.\n"
    "It is never taken from the command line and never shown.\n"
    "\n"
    "The directory must belong to root or to the user running the tool, and\n"
    "others than its owner and group may not write it; CARTES.DAT, MEM.DAT, the\n"
    "ledger REGISTRE.CSV (made with its header line when missing) and the lock\n"
    "file .cardstation.lock must be regular files, never symbolic links.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written or is not safe to\n"
    "use, 2 bad usage or values; with --locked, the command's own (126 when it\n"
    "cannot be run, 127 when it is not found, 128+N when signal N ended it).\n";

struct SetupRequest {
    std::optional<std::filesystem::path> home;
    std::optional<std::string> number;
    std::optional<std::string> duration;
    std::optional<std::filesystem::path> info;
    std::optional<std::string> group;
    bool replace = false;
    bool show = false;
    std::vector<std::string> locked_command;  // with --locked
    bool help = false;
    bool version = false;
};

std::optional<std::string> padded_number(std::string_view option, int lowest, int highest) {
    if (option.empty() || option.size() > 9 ||
        option.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int value = 0;
    std::from_chars(option.data(), option.data() + option.size(), value);
    if (value < lowest || value > highest) return std::nullopt;
    return three_digits(value);
}

using SetupOption = Option<SetupRequest>;
using Value = const std::string&;
constexpr bool with_value = true, alone = false;

constexpr SetupOption setup_option_table[] = {
    {"--home", with_value,
     [](SetupRequest& r, Value v) {
         if (v.empty()) throw UsageError("--home needs a directory");
         r.home = v;
     }},
    {"--number", with_value,
     [](SetupRequest& r, Value v) {
         r.number = card_number_from(v);
         if (!r.number) throw UsageError("the card number must be 1 to 999");
     }},
    {"--duration", with_value,
     [](SetupRequest& r, Value v) {
         r.duration = unit_duration_from(v);
         if (!r.duration) throw UsageError("the unit duration must be 0 to 255");
     }},
    {"--info", with_value, [](SetupRequest& r, Value v) { r.info = v; }},
    {"--group", with_value,
     [](SetupRequest& r, Value v) {
         if (v.empty()) throw UsageError("--group needs a group name");
         r.group = v;
     }},
    {"--replace", alone, [](SetupRequest& r, Value) { r.replace = true; }},
    {"--show", alone, [](SetupRequest& r, Value) { r.show = true; }},
    {"--help", alone, [](SetupRequest& r, Value) { r.help = true; }},
    {"-h", alone, [](SetupRequest& r, Value) { r.help = true; }},
    {"--version", alone, [](SetupRequest& r, Value) { r.version = true; }},
};

// Ends a run once what went wrong has been said, with the exit status to end it with.
struct SetupStopped {
    int status;
};

std::string describe(const StationError& failure) {
    switch (failure.code) {
        case error::input_past_end:
            return "fewer than six lines";
        case error::line_buffer_overflow:
            return "a line far longer than a site file's";
        case error::illegal_function_call:
        case error::overflow:
            return "the access code lines are damaged";
        default:
            return std::string(error_meaning(failure.code)) +
                   (failure.hint.empty() ? "" : "; " + failure.hint);
    }
}

// Runs `command` (its program looked for on PATH, never through a shell) and returns its exit
// status as a shell gives it: 128 + N when signal N ended it, 126 when it could not be run, 127
// when it was not found.
int run_command(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // While it runs, Ctrl-C and Ctrl-\ are the command's to act on; this process waits for it
    // and then lets the lock go, as a shell's system() does.
    struct sigaction ignore {
    }, old_interrupt{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &old_interrupt);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    const pid_t child = ::fork();
    if (child == 0) {
        // Its signals as the command would have them without us (this tool ignores SIGXFSZ).
        for (const int signal : {SIGINT, SIGQUIT, SIGXFSZ}) std::signal(signal, SIG_DFL);
        ::execvp(argv[0], argv.data());
        const int failure = errno;
        const std::string message =
            "cardstation-setup: " + command[0] + ": " + std::strerror(failure) + "\n";
        [[maybe_unused]] const int ignored = write_all(STDERR_FILENO, message);
        ::_exit(failure == ENOENT ? 127 : 126);
    }
    const int fork_failure = child < 0 ? errno : 0;
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::sigaction(SIGINT, &old_interrupt, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    if (fork_failure != 0) raise_error(error::too_many_files, command[0], fork_failure);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

class Setup {
  public:
    explicit Setup(SetupContext& context) : context_(context) {}
    int run(const std::vector<std::string>& arguments);

  private:
    // Each of these says what is wrong and stops the run.
    [[noreturn]] void usage_error(const std::string& message) {
        context_.err << bad_usage_text("cardstation-setup", message, usage_text);
        throw SetupStopped{setup_bad_usage};
    }
    [[noreturn]] void failed(const std::filesystem::path& path, const std::string& why,
                             int status = setup_failed) {
        context_.err << "cardstation-setup: " << path.string() << ": " << why << "\n";
        throw SetupStopped{status};
    }

    void parse(const std::vector<std::string>& arguments);
    int run_locked();
    void check_home();
    void check_station_files();
    void show();
    void gather();
    void read_existing_site_file();
    void read_information_to_install();
    std::string ask_access_code();
    void write_files();
    void make_home();
    void share_home_with_group();
    void write_site_file();
    void share_files_with_group();

    SetupContext& context_;
    SetupRequest request_;
    std::filesystem::path home_;
    std::optional<gid_t> group_;
    // Gathered before anything is written.
    bool site_exists_ = false;
    std::optional<SiteFile> existing_;
    std::optional<std::string> information_;
    std::optional<std::string> code_;  // a new access code, when the site file is written anew
};

// Fills request_.
void Setup::parse(const std::vector<std::string>& all_arguments) {
    // What follows --locked is the command's, whatever it looks like.
    const auto locked = std::find(all_arguments.begin(), all_arguments.end(), "--locked");
    const std::vector<std::string> arguments(all_arguments.begin(), locked);
    try {
        if (locked != all_arguments.end()) {
            request_.locked_command.assign(locked + 1, all_arguments.end());
            if (request_.locked_command.empty())
                throw UsageError("--locked needs a command to run");
        }
        ArgumentReader reader(arguments);
        while (const auto argument = reader.next(setup_option_table)) {
            // Words on a command line end up in the shell's history and in the process list.
            if (!argument->option)
                throw UsageError(
                    "unexpected argument; the access code is never taken from the command line: "
                    "type it when asked, or give it on standard input");
            argument->option->take(request_, argument->value);
        }
        const bool changes = request_.number || request_.duration || request_.info ||
                             request_.replace || request_.group;
        if (request_.show && changes)
            throw UsageError("--show changes nothing and takes only --home");
        if (!request_.locked_command.empty() && (changes || request_.show))
            throw UsageError("--locked runs a command and takes only --home before it");
    } catch (const UsageError& bad) {
        usage_error(bad.what());
    }
    if (request_.group) {
        const ::group* entry = ::getgrnam(request_.group->c_str());
        if (!entry) usage_error("there is no group named " + *request_.group);
        group_ = entry->gr_gid;
    }
}

// Whoever may write the directory may put anything in the station's place: only root and the
// user running the tool may own it, and only its owner and group write it.
void Setup::check_home() {
    struct stat status {};
    if (::stat(home_.c_str(), &status) != 0) return;  // made afresh, or reported
    if (!S_ISDIR(status.st_mode)) return;             // reported when made
    if (status.st_uid != 0 && status.st_uid != ::geteuid())
        failed(home_, "the directory belongs to another user (uid " +
                          std::to_string(status.st_uid) +
                          "); it must belong to root or to the user running "
                          "cardstation-setup.");
    if (status.st_mode & S_IWOTH)
        failed(home_,
               "others than its owner and group may write this directory, so the station's "
               "files are not safe in it; take that right away (chmod o-w) first.");
}

// The files that the station and this tool write are never reached through a link, which would
// have them written wherever it points.
void Setup::check_station_files() {
    for (const std::string_view name : written_files) {
        const std::filesystem::path path = home_ / name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) continue;
        failed(path, S_ISLNK(status.st_mode)
                         ? "this is a symbolic link; the station's files must be regular files. "
                           "Nothing changed."
                         : "this is not a regular file. Nothing changed.");
    }
}

void Setup::show() {
    const std::filesystem::path site_path = home_ / site_file_name;
    SiteFile site;
    try {
        site = read_site_file(site_path);
    } catch (const StationError& failure) {
        failed(site_path, describe(failure));
    }
    std::string code_state;
    try {
        code_state =
            decode_access_code(site) == "    " ? "none (Enter alone opens the station)" : "set";
    } catch (const StationError&) {
        code_state = "unreadable (nobody can open the station)";
    }
    std::error_code ignored;
    const bool info_present = std::filesystem::exists(home_ / information_file_name, ignored);
    context_.out << "Installation directory: " << home_.string() << "\n"
                 << "Next card number: " << site.next_card_number() << "\n"
                 << "Unit duration: " << site.unit_duration() << "\n"
                 << "Access code: " << code_state << "\n"
                 << "Information file: " << (info_present ? "present" : "missing") << "\n";
    // Left by a station stopped half-way through recording a validation.
    if (std::filesystem::exists(
            std::filesystem::symlink_status(home_ / pending_validation_name, ignored)))
        context_.out << "A validation left half-way: settled by the next station or by "
                        "--locked true\n";
}

std::string Setup::ask_access_code() {
    const auto first =
        context_.read_code("Access code (0 to 4 characters 0-9 A-F, Enter for none): ");
    if (!first) usage_error("no access code given");
    const auto code = access_code_from(*first);
    if (!code) usage_error("the access code must be 0 to 4 characters from 0-9 and A-F");
    if (context_.code_from_terminal) {
        const auto again = context_.read_code("The same access code again: ");
        if (!again || access_code_from(*again) != code) usage_error("the two access codes differ");
    }
    return *code;
}

void Setup::make_home() {
    std::error_code failure;
    if (!std::filesystem::is_directory(home_, failure)) {
        if (std::filesystem::exists(home_, failure)) raise_file_error(ENOTDIR, home_);
        // The directories above it are ordinary ones; mkdir reports it if they could not be
        // made.
        if (home_.has_parent_path())
            std::filesystem::create_directories(home_.parent_path(), failure);
        if (::mkdir(home_.c_str(), home_mode) != 0) raise_file_error(errno, home_);
    }
    if (group_) share_home_with_group();
}

// Before any file is written, so that the files made in it are the group's already.
void Setup::share_home_with_group() {
    FileDescriptor directory(::open(home_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.is_open()) raise_file_error(errno, home_);
    struct stat status {};
    if (::fstat(directory.get(), &status) != 0) raise_file_error(errno, home_);
    if (::fchown(directory.get(), static_cast<uid_t>(-1), *group_) != 0)
        raise_file_error(errno, home_);
    // Others keep the reading and searching they had; a new directory gave them none.
    const mode_t mode = group_home_mode | (status.st_mode & (S_IROTH | S_IXOTH));
    if (::fchmod(directory.get(), mode) != 0) raise_file_error(errno, home_);
}

// The site file, the log (made here when missing, so that no operator's umask decides who may
// append to it) and the lock file, for the group to read and write.
void Setup::share_files_with_group() {
    for (const std::string_view name : written_files) {
        const std::filesystem::path path = home_ / name;
        const FileDescriptor file = open_or_create(path, O_RDONLY);
        if (::fchown(file.get(), static_cast<uid_t>(-1), *group_) != 0 ||
            ::fchmod(file.get(), group_file_mode) != 0)
            raise_file_error(errno, path);
    }
    context_.out << "Shared " << home_.string() << " with the group " << *request_.group << ".\n";
}

int Setup::run(const std::vector<std::string>& arguments) {
    try {
        parse(arguments);
        if (request_.help) {
            context_.out << usage_text;
        } else if (request_.version) {
            context_.out << version_text("cardstation-setup");
        } else {
            home_ = request_.home ? *request_.home : context_.default_home;
            check_home();
            check_station_files();
            if (!request_.locked_command.empty()) return run_locked();
            if (request_.show) {
                show();
            } else {
                // Everything is checked and asked before anything is written.
                gather();
                write_files();
            }
        }
    } catch (const SetupStopped& stop) {
        return stop.status;
    }
    return setup_done;
}

int Setup::run_locked() {
    try {
        const SiteLock lock = wait_for_site_lock(home_, [&](const std::string& holder) {
            context_.err << "cardstation-setup: waiting for the lock of " << home_.string()
                         << ", held by " << holder << "\n";
            context_.err.flush();
        });
        context_.out.flush();
        return run_command(request_.locked_command);
    } catch (const StationError& failure) {
        failed(home_ / DirectoryLock::lock_file_name, describe(failure));
    }
}

// Reads what is there and asks for the access code.
void Setup::gather() {
    read_existing_site_file();
    read_information_to_install();
    if (!site_exists_ || request_.replace) code_ = ask_access_code();
}

void Setup::read_existing_site_file() {
    const std::filesystem::path site_path = home_ / site_file_name;
    std::error_code ignored;
    site_exists_ = std::filesystem::exists(std::filesystem::symlink_status(site_path, ignored));
    if (!site_exists_) return;
    try {
        existing_ = read_site_file(site_path);
    } catch (const StationError& failure) {
        if (!request_.replace)
            failed(site_path,
                   describe(failure) + "\nNothing changed; --replace writes a new site file.");
    }
}

// The information file is installed when asked for, or when the directory has none yet.
void Setup::read_information_to_install() {
    std::error_code ignored;
    if (!request_.info && std::filesystem::exists(home_ / information_file_name, ignored)) return;
    std::optional<std::filesystem::path> source = request_.info;
    for (const auto& candidate : context_.information_files)
        if (!source && std::filesystem::is_regular_file(candidate, ignored)) source = candidate;
    if (!source) {
        context_.err << "cardstation-setup: no INF_CART.ASC to install (none at";
        for (const auto& candidate : context_.information_files)
            context_.err << " " << candidate.string();
        context_.err << "); give one with --info FILE\n";
        throw SetupStopped{setup_failed};
    }
    try {
        information_ = read_whole_file(*source);
    } catch (const StationError& failure) {
        failed(*source, describe(failure), request_.info ? setup_bad_usage : setup_failed);
    }
}

void Setup::write_files() {
    std::filesystem::path writing = home_;
    try {
        make_home();
        writing = home_ / site_file_name;
        const SiteLock lock = wait_for_site_lock(home_, [&](const std::string& holder) {
            context_.err << "cardstation-setup: waiting for the lock of " << home_.string()
                         << ", held by " << holder << "\n";
        });
        // Read again under the lock, settled: a station may have recorded since.
        read_existing_site_file();
        write_site_file();
        writing = home_ / ledger_file_name;
        make_record_file(writing, ledger_header);
        if (information_) {
            writing = home_ / information_file_name;
            replace_file(writing, *information_, 0644);
            context_.out << "Installed " << writing.string() << ".\n";
        }
        if (group_) {
            writing = home_;
            share_files_with_group();
        }
    } catch (const StationError& failure) {
        failed(writing, describe(failure));
    }
}

void Setup::write_site_file() {
    const std::filesystem::path site_path = home_ / site_file_name;
    if (code_) {
        SiteFile site;
        site.lines[0] = request_.number.value_or(existing_ ? existing_->lines[0]
                                                           : std::string(default_card_number));
        site.lines[1] = request_.duration.value_or(existing_ ? existing_->lines[1]
                                                             : std::string(default_unit_duration));
        const auto code_lines = encode_access_code(*code_);
        std::copy(code_lines.begin(), code_lines.end(), site.lines.begin() + 2);
        replace_file(site_path, site_file_text(site), site_file_mode);
        context_.out << "Wrote " << site_path.string() << " with a new access code.\n";
    } else if (request_.number || request_.duration) {
        SiteFile site = *existing_;
        site.lines[0] = request_.number.value_or(site.lines[0]);
        site.lines[1] = request_.duration.value_or(site.lines[1]);
        replace_file(site_path, site_file_text(site));
        context_.out << "Updated " << site_path.string() << "; its access code is kept.\n";
    } else {
        context_.out << "Kept " << site_path.string() << " as it was.\n";
    }
}

}  // namespace

std::optional<std::string> access_code_from(std::string_view typed) {
    if (typed.size() > access_code_length) return std::nullopt;
    std::string code;
    for (char c : typed) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        if (!is_access_code_character(c)) return std::nullopt;
        code += c;
    }
    code.resize(access_code_length, ' ');
    return code;
}

std::optional<std::string> card_number_from(std::string_view option) {
    return padded_number(option, 1, highest_card_number);
}

std::optional<std::string> unit_duration_from(std::string_view option) {
    return padded_number(option, 0, longest_unit_duration);
}

int run_station_setup(const std::vector<std::string>& arguments, SetupContext& context) {
    return Setup(context).run(arguments);
}

}  // namespace station
