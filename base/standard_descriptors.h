// Descriptors 0, 1 and 2 that a program is started without (a shell's "2>&-", a careless
// service manager) are taken by the program's first opens: its messages would go into a file it
// writes, or into its signal pipe. Opening /dev/null on them first keeps them where they belong.
#pragma once

namespace station {

// Opens /dev/null on each of standard input, output and error that is closed; before anything
// else the program opens.
void open_closed_standard_descriptors() noexcept;

}  // namespace station
