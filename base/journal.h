// The station's lines for the system log: the journal's own socket where there is one, with
// structured fields that `journalctl -t cardstation FIELD=value` selects on, else a classic syslog
// line on /dev/log. Nothing here ever waits: a log that stops reading (a journal that hangs, a
// full socket) loses the line, never holds up the station. The lines lost are counted and the
// next line that goes says how many.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace station {

// Levels of the system log.
enum class JournalLevel { error = 3, warning = 4, info = 6 };

struct JournalField {
    std::string name;  // upper case, digits and '_', as the journal wants
    std::string value;
    bool operator==(const JournalField&) const = default;
};

struct JournalLine {
    JournalLevel level = JournalLevel::error;
    std::string message;  // UTF-8, one line
    std::vector<JournalField> fields;
};

// Where the lines go; tests give sockets of their own.
struct JournalSockets {
    std::filesystem::path journal = "/run/systemd/journal/socket";
    std::filesystem::path syslog = "/dev/log";
};

class JournalSender {
  public:
    explicit JournalSender(std::string identifier, JournalSockets sockets = {});
    ~JournalSender();
    JournalSender(const JournalSender&) = delete;
    JournalSender& operator=(const JournalSender&) = delete;

    // Sends the line without waiting; a line the log does not take now is dropped and counted.
    void send(const JournalLine& line);
    // Lines dropped since the last one that went.
    unsigned long dropped() const { return dropped_; }

  private:
    bool send_datagram(const std::filesystem::path& socket_path, std::string_view datagram);

    std::string identifier_;
    JournalSockets sockets_;
    int socket_ = -1;
    unsigned long dropped_ = 0;
};

// The journal's datagram for a line: one FIELD=value line each, a value holding a line end in
// the journal's binary form.
std::string journal_datagram(std::string_view identifier, int pid, const JournalLine& line);
// The syslog datagram for a line, as glibc's syslog() writes it (facility user).
std::string syslog_datagram(std::string_view identifier, int pid, const JournalLine& line);

}  // namespace station
