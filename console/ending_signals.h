// The signals whose default action ends a process, named once for every program of the station
// that must put something back before it goes (the terminal's modes, its echo).
#pragma once

#include <array>
#include <csignal>

namespace station {

// Those that end it without a core. The real-time ones (SIGRTMIN to SIGRTMAX, which are no
// constants) end it too.
inline constexpr std::array ending_signals = {SIGTERM, SIGHUP,  SIGINT,  SIGPIPE,
                                              SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                              SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
// Those that leave a core: a crash, Ctrl+\ (SIGQUIT), and the limits on CPU time and file size.
inline constexpr std::array core_signals = {SIGSEGV, SIGBUS,  SIGFPE,  SIGABRT, SIGILL,
                                            SIGSYS,  SIGTRAP, SIGQUIT, SIGXCPU, SIGXFSZ};

}  // namespace station
