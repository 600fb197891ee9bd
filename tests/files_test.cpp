// The platform's file operations and number reading: line ends, file errors, safe replacement,
// appending, the directory lock.
#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <vector>

#include "base/numbers.h"
#include "tests/harness/scratch_files.h"

namespace station {
namespace {

using testing::raised_code;
using testing::raised_code_unprivileged;
using testing::raised_failure;
using testing::read_file;
using testing::ScratchDirectory;
using testing::write_file;

std::vector<std::string> all_lines(const std::filesystem::path& path) {
    LineReader reader(path);
    std::vector<std::string> lines;
    while (!reader.at_end()) lines.push_back(reader.read_line());
    return lines;
}

TEST(LineReader, EveryKindOfLineEnd) {
    const std::string long_line(200000, 'x');
    // A CR as the last byte of one read and its LF as the first of the next.
    const std::string to_buffer_end(64 * 1024 - 1, 'y');
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"\r\n", {""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\r\n", {"a", ""}},
        {"a\n\r", {"a", ""}},
        {"  lead and trail  \r\n", {"  lead and trail  "}},
        {"a\x1a", {"a"}},
        {"a\r\n\x1arest\r\n", {"a"}},
        {long_line + "\r\nz", {long_line, "z"}},
        {to_buffer_end + "\r\nz\r\n", {to_buffer_end, "z"}},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        write_file(dir / "T.ASC", c.bytes);
        EXPECT_EQ(all_lines(dir / "T.ASC"), c.lines) << "file of " << c.bytes.size() << " bytes";
    }
}

// Every piece of every line of `path`, `max_bytes` at most each: its text and whether the line
// ended with it.
std::vector<std::pair<std::string, bool>> all_pieces(const std::filesystem::path& path,
                                                     std::size_t max_bytes) {
    LineReader reader(path);
    std::vector<std::pair<std::string, bool>> pieces;
    while (!reader.at_end()) {
        LinePiece piece = reader.read_line_piece(max_bytes);
        pieces.emplace_back(std::move(piece.text), piece.line_ended);
    }
    return pieces;
}

TEST(LineReader, PiecesOfALineAreNoLongerThanAskedAndTheLastTakesTheLineEnd) {
    const std::string x(100000, 'x');
    const std::string to_buffer_end(64 * 1024 - 1, 'y');
    struct Case {
        std::string bytes;
        std::size_t max_bytes;
        std::vector<std::pair<std::string, bool>> pieces;
    };
    const std::vector<Case> cases = {
        {"\r\n", 3, {{"", true}}},
        {"abcd\r\nef", 3, {{"abc", false}, {"d", true}, {"ef", true}}},
        // A piece that fills up right before a line end ends the line: no empty piece follows.
        {"abcdef\r\ngh\n", 3, {{"abc", false}, {"def", true}, {"gh", true}}},
        {"abc", 3, {{"abc", true}}},
        {"abc\x1arest", 3, {{"abc", true}}},
        {"abc\rdef", 3, {{"abc", true}, {"def", true}}},
        // A piece across the end of one of the reader's reads; a CR that is the last byte of a
        // read and ends a full piece, with its LF in the next read.
        {x + "\r\n", 60000, {{x.substr(0, 60000), false}, {x.substr(60000), true}}},
        {to_buffer_end + "\r\nz", to_buffer_end.size(), {{to_buffer_end, true}, {"z", true}}},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        write_file(dir / "T.ASC", c.bytes);
        EXPECT_TRUE(all_pieces(dir / "T.ASC", c.max_bytes) == c.pieces)
            << "file of " << c.bytes.size() << " bytes in pieces of " << c.max_bytes;
    }
}

TEST(LineReader, ReadsALineAgainFromItsBookmark) {
    // A short line across the end of the reader's first read, and a line longer than a read,
    // bring it back by seeking; the others are still in what it read.
    const std::string first_read_filler(64 * 1024 - 12, 'a');
    const std::string long_line(200000, 'x');
    ScratchDirectory dir;
    write_file(dir / "T.ASC",
               "one\r\ntwo\r" + first_read_filler + "\nacross\r\n" + long_line + "\nlast\x1arest");
    LineReader reader(dir / "T.ASC");
    std::vector<std::string> lines;
    for (;;) {
        // Taken before at_end() so that, after "one", the LF still to skip is part of it.
        const LineReader::Bookmark start = reader.bookmark();
        if (reader.at_end()) break;
        const std::string line = reader.read_line();
        reader.return_to(start);
        EXPECT_EQ(reader.read_line_piece(3).text, line.substr(0, 3));
        reader.return_to(start);
        EXPECT_EQ(reader.read_line(), line);
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", first_read_filler, "across", long_line,
                                               "last"}));
}

TEST(LineReader, ReadingPastTheEndIsError62) {
    ScratchDirectory dir;
    write_file(dir / "T.ASC", "only\r\n");
    LineReader reader(dir / "T.ASC");
    EXPECT_EQ(reader.read_line(), "only");
    EXPECT_TRUE(reader.at_end());
    EXPECT_EQ(raised_code([&] { reader.read_line(); }), error::input_past_end);
}

TEST(LineReader, OpenFailuresGiveTheStationsFileErrors) {
    ScratchDirectory dir;
    write_file(dir / "PLAIN.DAT", "x\r\n");
    std::filesystem::create_directory(dir / "SUB");
    struct Case {
        std::filesystem::path path;
        int code;
    };
    const std::vector<Case> cases = {
        {dir / "MISSING.DAT", error::file_not_found},
        {dir / "SUB", error::bad_file_name},
        {"", error::bad_file_name},
        {dir / std::string(300, 'N'), error::bad_file_name},
        {dir / "PLAIN.DAT" / "X", error::path_not_found},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raised_code([&] { LineReader reader(c.path); }), c.code) << c.path;
}

TEST(LineReader, AFileThatMayNotBeReadIsError75) {
    ScratchDirectory dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    write_file(dir / "SECRET.DAT", "x\r\n");
    std::filesystem::permissions(dir / "SECRET.DAT", std::filesystem::perms::owner_write);
    EXPECT_EQ(raised_code_unprivileged([&] { LineReader reader(dir / "SECRET.DAT"); }),
              error::path_access_error);
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplaceFile, WritesTheNewContentsAndKeepsThePermissions) {
    ScratchDirectory dir;
    write_file(dir / "F.DAT", "old old old\r\n");
    std::filesystem::permissions(dir / "F.DAT", std::filesystem::perms(0640));
    replace_file(dir / "F.DAT", "new\r\n");
    EXPECT_EQ(read_file(dir / "F.DAT"), "new\r\n");
    EXPECT_EQ(std::filesystem::status(dir / "F.DAT").permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"F.DAT"});

    replace_file(dir / "NEW.DAT", "made\r\n", 0600);
    EXPECT_EQ(read_file(dir / "NEW.DAT"), "made\r\n");
    EXPECT_EQ(std::filesystem::status(dir / "NEW.DAT").permissions(), std::filesystem::perms(0600));
}

TEST(ReplaceFile, AFailureLeavesTheOldFileAndNoTemporaryFile) {
    ScratchDirectory dir;
    write_file(dir / "F.DAT", "old\r\n");
    std::filesystem::create_directory(dir / "SUB");
    std::filesystem::permissions(dir / "F.DAT", std::filesystem::perms(0666));
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0555));
    // The file itself may be written, but the directory may not: no new file can be made.
    EXPECT_EQ(raised_code_unprivileged([&] { replace_file(dir / "F.DAT", "new\r\n"); }),
              error::path_access_error);
    EXPECT_EQ(read_file(dir / "F.DAT"), "old\r\n");

    EXPECT_EQ(raised_code([&] { replace_file(dir / "SUB", "new\r\n"); }), error::bad_file_name);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"F.DAT", "SUB"}));
}

// In a child process: files may grow to `bytes` only, and a write past that fails (EFBIG).
void limit_file_size(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(ReplaceFile, AWriteThatFailsHalfWayLeavesTheOldFile) {
    ScratchDirectory dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    write_file(dir / "F.DAT", "old\r\n");
    EXPECT_EQ(raised_code_unprivileged([&] {
                  limit_file_size(4);
                  replace_file(dir / "F.DAT", "much longer than four bytes\r\n");
              }),
              error::disk_full);
    EXPECT_EQ(read_file(dir / "F.DAT"), "old\r\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"F.DAT"});
}

TEST(AppendLine, AddsCrLfLinesAndCreatesTheFile) {
    ScratchDirectory dir;
    append_line(dir / "LOG.DAT", "one");
    append_line(dir / "LOG.DAT", "two");
    EXPECT_EQ(read_file(dir / "LOG.DAT"), "one\r\ntwo\r\n");
}

TEST(AppendLine, ALineThatDoesNotFitIsTakenBackWhole) {
    ScratchDirectory dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    write_file(dir / "LOG.DAT", "one\r\n");
    std::filesystem::permissions(dir / "LOG.DAT", std::filesystem::perms(0666));
    EXPECT_EQ(raised_code_unprivileged([&] {
                  limit_file_size(8);
                  append_line(dir / "LOG.DAT", "a line too long to fit");
              }),
              error::disk_full);
    EXPECT_EQ(read_file(dir / "LOG.DAT"), "one\r\n");
}

TEST(AppendLine, AFileThatMayNotBeWrittenIsError75) {
    ScratchDirectory dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    write_file(dir / "LOG.DAT", "one\r\n");
    std::filesystem::permissions(dir / "LOG.DAT", std::filesystem::perms(0444));
    EXPECT_EQ(raised_code_unprivileged([&] { append_line(dir / "LOG.DAT", "two"); }),
              error::path_access_error);
    EXPECT_EQ(read_file(dir / "LOG.DAT"), "one\r\n");
}

// What may stand where the station expects one of its files.
enum class Planted { directory, pipe, link_to_zero, link_to_full, link_to_file, dangling_link };

struct PlantedCase {
    Planted what;
    const char* name;
};

const std::vector<PlantedCase> planted_cases = {
    {Planted::directory, "a directory"},
    {Planted::pipe, "a pipe"},
    {Planted::link_to_zero, "a link to /dev/zero"},
    {Planted::link_to_full, "a link to /dev/full"},
    {Planted::link_to_file, "a link to a regular file"},
    {Planted::dangling_link, "a link to nothing"},
};

// Puts `what` at `path`; a link to a file points into `dir`, at "TARGET" (made when it should
// exist, holding "target\r\n").
void plant(Planted what, const std::filesystem::path& path, const ScratchDirectory& dir) {
    switch (what) {
        case Planted::directory:
            std::filesystem::create_directory(path);
            break;
        case Planted::pipe:
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
            break;
        case Planted::link_to_zero:
            std::filesystem::create_symlink("/dev/zero", path);
            break;
        case Planted::link_to_full:
            std::filesystem::create_symlink("/dev/full", path);
            break;
        case Planted::link_to_file:
            write_file(dir / "TARGET", "target\r\n");
            std::filesystem::create_symlink(dir / "TARGET", path);
            break;
        case Planted::dangling_link:
            std::filesystem::create_symlink(dir / "TARGET", path);
            break;
    }
}

bool is_link_to_file(Planted what) {
    return what == Planted::link_to_file;
}

// Nothing is read for ever nor waited for: every one of these fails at once with error 64. Only
// reading may go through a link, and only to a regular file.
TEST(DataFiles, OnlyRegularFilesAreReadAndNoLinkIsFollowedToWrite) {
    for (const PlantedCase& c : planted_cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        ASSERT_NO_FATAL_FAILURE(plant(c.what, dir / "F.DAT", dir));
        const std::filesystem::path path = dir / "F.DAT";
        const int read_result = is_link_to_file(c.what) ? 0 : error::bad_file_name;
        const int missing_target =
            c.what == Planted::dangling_link ? error::file_not_found : read_result;
        EXPECT_EQ(raised_code([&] { LineReader reader(path); }), missing_target);
        EXPECT_EQ(raised_code([&] { read_whole_file(path); }), missing_target);
        EXPECT_EQ(raised_code([&] { LineReader reader(path, Links::refuse); }),
                  error::bad_file_name);
        EXPECT_EQ(raised_code([&] { append_line(path, "line"); }), error::bad_file_name);
        // A link's target is neither made nor changed.
        EXPECT_EQ(std::filesystem::exists(dir / "TARGET"), is_link_to_file(c.what));
        if (is_link_to_file(c.what)) {
            EXPECT_EQ(read_file(dir / "TARGET"), "target\r\n");
        }
    }
}

TEST(DirectoryLock, ALockFileThatIsNoRegularFileIsRefused) {
    for (const PlantedCase& c : planted_cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        ASSERT_NO_FATAL_FAILURE(plant(c.what, dir / DirectoryLock::lock_file_name, dir));
        EXPECT_EQ(raised_code([&] { DirectoryLock lock(dir.path()); }), error::bad_file_name);
        EXPECT_EQ(std::filesystem::exists(dir / "TARGET"), is_link_to_file(c.what));
    }
}

// In a child process, with `mask` as its umask: the permissions of the log and the lock file that
// a first append makes.
std::pair<mode_t, mode_t> modes_made_under(mode_t mask) {
    ScratchDirectory dir;
    const pid_t child = ::fork();
    if (child == 0) {
        ::umask(mask);
        const int code = raised_code([&] {
            DirectoryLock lock(dir.path());
            append_line(dir / "LOG.DAT", "one");
        });
        ::_exit(code);
    }
    int ended = 0;
    ::waitpid(child, &ended, 0);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0);
    auto mode = [](const std::filesystem::path& path) {
        struct stat status {};
        ::stat(path.c_str(), &status);
        return status.st_mode & 07777;
    };
    return {mode(dir / "LOG.DAT"), mode(dir / DirectoryLock::lock_file_name)};
}

// The second operator of a group must be able to append to the log that the first one made.
TEST(AppendLine, TheLogAndLockFileItMakesAreTheGroupsWhateverTheUmask) {
    struct Case {
        mode_t umask, made;
    };
    for (const Case c : {Case{022, 0664}, Case{077, 0660}, Case{027, 0660}, Case{0, 0666}}) {
        const auto [log_mode, lock_mode] = modes_made_under(c.umask);
        EXPECT_EQ(log_mode, c.made) << std::oct << "umask " << c.umask;
        EXPECT_EQ(lock_mode, c.made) << std::oct << "umask " << c.umask;
    }
}

TEST(ReplaceFile, TheNewFileKeepsTheOldOnesGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another group takes root";
    ScratchDirectory dir;
    write_file(dir / "F.DAT", "old\r\n");
    ASSERT_EQ(::chown((dir / "F.DAT").c_str(), 0, 65534), 0);
    std::filesystem::permissions(dir / "F.DAT", std::filesystem::perms(0660));
    replace_file(dir / "F.DAT", "new\r\n");
    struct stat status {};
    ASSERT_EQ(::stat((dir / "F.DAT").c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    EXPECT_EQ(read_file(dir / "F.DAT"), "new\r\n");
}

// A process that holds a read lease on `path` until an open for writing breaks it, as the NFS
// server holds one for a client it delegated the file to; gives it up at the break, as the
// client does once it has handed its changes back.
class ReadLease {
  public:
    explicit ReadLease(const std::filesystem::path& path) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        child_ = ::fork();
        if (child_ == 0) {
            static int leased = -1;
            leased = ::open(path.c_str(), O_RDONLY);
            std::signal(SIGIO, [](int) { ::fcntl(leased, F_SETLEASE, F_UNLCK); });
            const char taken = ::fcntl(leased, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
            if (::write(ready[1], &taken, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char taken = 0;
        EXPECT_EQ(::read(ready[0], &taken, 1), 1);
        ::close(ready[0]);
        taken_ = taken == 'y';
    }
    ~ReadLease() {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    bool taken() const { return taken_; }

  private:
    pid_t child_ = -1;
    bool taken_ = false;
};

// A lease on a site file (the server's delegation to a client) holds an open up until it is
// broken, and never fails it: the station on the NFS server once got error 57 there.
TEST(DataFiles, AnOpenForWritingWaitsForALeaseToBeBroken) {
    ScratchDirectory dir;
    write_file(dir / "LOG.DAT", "one\r\n");
    write_file(dir / DirectoryLock::lock_file_name, "");
    {
        ReadLease lease(dir / DirectoryLock::lock_file_name);
        if (!lease.taken()) GTEST_SKIP() << "no file leases here (fs.leases-enable)";
        EXPECT_EQ(raised_code([&] { DirectoryLock lock(dir.path()); }), 0);
    }
    ReadLease lease(dir / "LOG.DAT");
    ASSERT_TRUE(lease.taken());
    EXPECT_EQ(raised_code([&] { append_line(dir / "LOG.DAT", "two"); }), 0);
    EXPECT_EQ(read_file(dir / "LOG.DAT"), "one\r\ntwo\r\n");
}

::testing::AssertionResult holds(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << text << "\" lacks \"" << part << '"';
}

// The kinds of lock others may take on the lock file: another station's or tool's, an older
// script's flock(1), and a process's POSIX lock, as lockf(1) and the file server's nfsd take.
enum class OtherLock { open_file_description, flock, process };

// Whether `kind` can be taken on the lock file now, through a descriptor of its own; a process
// lock is tried from a child process, since a process never conflicts with its own.
bool others_can_lock(const std::filesystem::path& dir, OtherLock kind) {
    FileDescriptor other(::open((dir / DirectoryLock::lock_file_name).c_str(), O_RDWR));
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    switch (kind) {
        case OtherLock::open_file_description:
            return ::fcntl(other.get(), F_OFD_SETLK, &whole) == 0;
        case OtherLock::flock:
            return ::flock(other.get(), LOCK_EX | LOCK_NB) == 0;
        case OtherLock::process:
            break;
    }
    const pid_t child = ::fork();
    if (child == 0) ::_exit(::fcntl(other.get(), F_SETLK, &whole) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DirectoryLock, ExcludesEveryKindOfLockWhileHeldAndNeverItself) {
    for (const OtherLock kind :
         {OtherLock::open_file_description, OtherLock::flock, OtherLock::process}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ScratchDirectory dir;
        {
            DirectoryLock lock = DirectoryLock::untaken(dir.path());
            EXPECT_TRUE(lock.try_to_take());  // its POSIX lock and its flock never meet
            EXPECT_TRUE(lock.held());
            EXPECT_FALSE(others_can_lock(dir.path(), kind));
        }
        EXPECT_TRUE(others_can_lock(dir.path(), kind));
    }
}

// Held by another, a try fails at once and says what holds it.
TEST(DirectoryLock, ATryThatFailsSaysWhatHoldsTheLock) {
    ScratchDirectory dir;
    const std::filesystem::path path = dir / DirectoryLock::lock_file_name;
    DirectoryLock::untaken(dir.path());  // makes the lock file
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;

    {
        FileDescriptor other(::open(path.c_str(), O_RDWR));
        ASSERT_EQ(::fcntl(other.get(), F_OFD_SETLK, &whole), 0);
        DirectoryLock lock = DirectoryLock::untaken(dir.path());
        EXPECT_FALSE(lock.try_to_take());
        EXPECT_TRUE(holds(lock.holder(), "another station or tool of this PC"));
    }
    {
        FileDescriptor other(::open(path.c_str(), O_RDWR));
        ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
        DirectoryLock lock = DirectoryLock::untaken(dir.path());
        EXPECT_FALSE(lock.try_to_take());
        EXPECT_TRUE(holds(lock.holder(), "flock"));
    }
    {
        // Another station's, or a tool's: its process is found by the flock beside the lock.
        int taken[2];
        ASSERT_EQ(::pipe(taken), 0);
        const pid_t station = ::fork();
        if (station == 0) {
            DirectoryLock lock(dir.path());
            [[maybe_unused]] ssize_t ignored = ::write(taken[1], "y", 1);
            for (;;) ::pause();
        }
        char byte = 0;
        ASSERT_EQ(::read(taken[0], &byte, 1), 1);
        DirectoryLock lock = DirectoryLock::untaken(dir.path());
        EXPECT_FALSE(lock.try_to_take());
        EXPECT_TRUE(holds(lock.holder(), "process " + std::to_string(station)));
        ::kill(station, SIGKILL);
        ::waitpid(station, nullptr, 0);
        for (int fd : taken) ::close(fd);
    }
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(done[1]);
        FileDescriptor own(::open(path.c_str(), O_RDWR));
        char byte = ::fcntl(own.get(), F_SETLK, &whole) == 0 ? 'y' : 'n';
        [[maybe_unused]] ssize_t ignored = ::write(ready[1], &byte, 1);
        ignored = ::read(done[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    {
        DirectoryLock lock = DirectoryLock::untaken(dir.path());
        EXPECT_FALSE(lock.try_to_take());
        EXPECT_TRUE(holds(lock.holder(), "process " + std::to_string(child)));
    }
    ::close(done[1]);
    ::waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0]}) ::close(fd);
}

// A file system without locks (NFS without its lock service) refuses every lock with ENOLCK.
int no_locks(FileStep step, const std::filesystem::path&, int error) {
    return step == FileStep::lock ? ENOLCK : error;
}

TEST(DirectoryLock, AFileSystemWithoutLocksIsError57WithItsCauseAndFix) {
    ScratchDirectory dir;
    check_file_steps(no_locks);
    const StationError failure =
        raised_failure([&] { DirectoryLock::untaken(dir.path()).try_to_take(); });
    check_file_steps(nullptr);
    EXPECT_EQ(failure.code, error::device_io_error);
    EXPECT_EQ(failure.system_error, ENOLCK);
    EXPECT_TRUE(holds(failure.hint, "mount it with locking (not nolock"));
    EXPECT_TRUE(holds(failure.hint, "rpc.statd"));
}

TEST(Numbers, DecimalValueReadsTheNumberAtTheStart) {
    struct Case {
        std::string text;
        double value;
    };
    const std::vector<Case> cases = {
        {"", 0},       {"   ", 0},   {"abc", 0},       {".", 0},       {"-", 0},    {"42", 42},
        {"  12", 12},  {"\t 9", 9},  {"+7", 7},        {"-3.5", -3.5}, {".5", 0.5}, {"5.", 5},
        {"1E3", 1000}, {"1d2", 100}, {"2.5e-1", 0.25}, {"1E", 1},      {"1E+", 1},  {"12abc", 12},
        {"1 2", 1},    {"007", 7},   {"1e-400", 0},    {"188 ", 188},
    };
    for (const Case& c : cases) EXPECT_EQ(decimal_value(c.text), c.value) << '"' << c.text << '"';
}

TEST(Numbers, ValuesBeyondADoubleOverflow) {
    EXPECT_EQ(raised_code([] { decimal_value("1E400"); }), error::overflow);
    EXPECT_EQ(raised_code([] { decimal_value("-1E400"); }), error::overflow);
}

TEST(Numbers, WholeNumbersRoundHalvesToEvenWithin16Bits) {
    struct Case {
        double value;
        int whole;
    };
    const std::vector<Case> cases = {{2.5, 2},  {3.5, 4},         {-2.5, -2},         {2.4, 2},
                                     {-0.5, 0}, {32767.4, 32767}, {-32768.5, -32768}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(to_whole_number(c.value), c.whole) << c.value;
    for (double beyond : {32767.5, -32769.0, 1e300})
        EXPECT_EQ(raised_code([&] { to_whole_number(beyond); }), error::overflow) << beyond;
}

}  // namespace
}  // namespace station
