// suspend_output TTY PID: suspends the output of the terminal TTY (as XOFF does) and makes
// process PID repaint its screen (SIGWINCH) until it is stuck writing to it; exits 0 then, 1 when
// that does not come within 10 s.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The system call that process `pid` is in; -1 when it runs.
long system_call_of(const std::string& pid) {
    std::ifstream file("/proc/" + pid + "/syscall");
    long number = -1;
    file >> number;
    return file ? number : -1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    if (argc != 3) {
        std::fputs("usage: suspend_output TTY PID\n", stderr);
        return 2;
    }
    const int terminal = open(argv[1], O_RDWR | O_NOCTTY);
    if (terminal < 0 || tcflow(terminal, TCOOFF) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string pid = argv[2];
    for (int i = 0; i < 1000; ++i) {
        if (system_call_of(pid) == SYS_write) {
            std::this_thread::sleep_for(50ms);  // not a write on its way through
            if (system_call_of(pid) == SYS_write) return 0;
        }
        kill(std::stoi(pid), SIGWINCH);
        std::this_thread::sleep_for(10ms);
    }
    std::fputs("suspend_output: the process never got stuck writing\n", stderr);
    return 1;
}
