#include "base/journal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace station {

namespace {

void add_field(std::string& datagram, std::string_view name, std::string_view value) {
    datagram += name;
    if (value.find('\n') == std::string_view::npos) {
        datagram += '=';
        datagram += value;
    } else {
        // NAME, a line end, the value's length as 64 bits little-endian, the value.
        datagram += '\n';
        std::uint64_t size = value.size();
        for (int i = 0; i < 8; ++i) datagram += static_cast<char>((size >> (8 * i)) & 0xFF);
        datagram += value;
    }
    datagram += '\n';
}

std::string with_drops_told(const JournalLine& line, unsigned long dropped) {
    if (dropped == 0) return line.message;
    return line.message + " (" + std::to_string(dropped) +
           (dropped == 1 ? " line before this one was" : " lines before this one were") +
           " lost: the system log was not taking them)";
}

}  // namespace

std::string journal_datagram(std::string_view identifier, int pid, const JournalLine& line) {
    std::string datagram;
    add_field(datagram, "MESSAGE", line.message);
    add_field(datagram, "PRIORITY", std::to_string(static_cast<int>(line.level)));
    add_field(datagram, "SYSLOG_FACILITY", "1");
    add_field(datagram, "SYSLOG_IDENTIFIER", identifier);
    add_field(datagram, "SYSLOG_PID", std::to_string(pid));
    for (const JournalField& field : line.fields) add_field(datagram, field.name, field.value);
    return datagram;
}

std::string syslog_datagram(std::string_view identifier, int pid, const JournalLine& line) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%b %e %T", &local);
    // Facility user (1) times 8, plus the level.
    return "<" + std::to_string(8 + static_cast<int>(line.level)) + ">" + stamp + " " +
           std::string(identifier) + "[" + std::to_string(pid) + "]: " + line.message;
}

JournalSender::JournalSender(std::string identifier, JournalSockets sockets)
    : identifier_(std::move(identifier)), sockets_(std::move(sockets)) {}

JournalSender::~JournalSender() {
    if (socket_ >= 0) ::close(socket_);
}

bool JournalSender::send_datagram(const std::filesystem::path& socket_path,
                                  std::string_view datagram) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = socket_path.native();
    if (name.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    ssize_t sent;
    do {
        sent = ::sendto(socket_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    return sent >= 0;
}

void JournalSender::send(const JournalLine& line) {
    if (socket_ < 0) socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) {
        ++dropped_;
        return;
    }
    JournalLine told = line;
    told.message = with_drops_told(line, dropped_);
    if (dropped_ != 0) told.fields.push_back({"CARDSTATION_LINES_LOST", std::to_string(dropped_)});
    const int pid = static_cast<int>(::getpid());
    if (send_datagram(sockets_.journal, journal_datagram(identifier_, pid, told))) {
        dropped_ = 0;
        return;
    }
    // No journal listens there: the classic log, if there is one. A journal that is there but
    // does not take the line now (EAGAIN, ENOBUFS) loses it.
    const bool no_journal = errno == ENOENT || errno == ECONNREFUSED || errno == ENOTSOCK ||
                            errno == EPROTOTYPE || errno == ENOTDIR;
    if (no_journal && send_datagram(sockets_.syslog, syslog_datagram(identifier_, pid, told))) {
        dropped_ = 0;
        return;
    }
    ++dropped_;
}

}  // namespace station
