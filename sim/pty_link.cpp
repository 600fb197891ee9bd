#include "sim/pty_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "sim/sim_line.h"

namespace station {

PtyLink::PtyLink(const std::string& link, const std::string& target)
    : link_(link), target_(target) {
    struct stat info {};
    if (lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) throw LineError(link + " exists and is not a symbolic link");
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0)
        throw LineError("cannot make the link " + link + ": " + std::strerror(errno));
}

PtyLink::~PtyLink() {
    std::error_code error;
    if (std::filesystem::read_symlink(link_, error) == target_) unlink(link_.c_str());
}

}  // namespace station
