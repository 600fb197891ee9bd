// pty_client OUTPUT COMMAND...: runs COMMAND on a new 80x25 pseudo-terminal, as a terminal
// would, and appends everything it writes there to OUTPUT as it comes, until it ends. Nothing is
// ever typed. bench/terminal_census.sh attaches a tmux client through it to count what tmux sends
// its own terminal.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: pty_client OUTPUT COMMAND...\n", stderr);
        return 2;
    }
    const int output = open(argv[1], O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (output < 0) {
        std::perror(argv[1]);
        return 1;
    }
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    char bytes[65536];
    for (;;) {
        const ssize_t count = read(terminal, bytes, sizeof bytes);
        if (count <= 0) break;  // EIO once the command and its children have closed it
        if (write(output, bytes, static_cast<std::size_t>(count)) != count) break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
