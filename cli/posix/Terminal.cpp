// The terminal backend on POSIX.
#include "cli/CliConsole.h"

#include <unistd.h>

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void PrepareConsoleOutput() {}  // terminals here take UTF-8 as it is
