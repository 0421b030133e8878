// The terminal backend on POSIX.
#include "cli/CliConsole.h"

#include <csignal>
#include <unistd.h>

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// Terminals here take UTF-8 as it is. A reader that went away (monitor | head) makes a write fail
// with EPIPE, which the console reports and ends the command on, instead of a SIGPIPE death.
void PrepareConsoleOutput() { std::signal(SIGPIPE, SIG_IGN); }
