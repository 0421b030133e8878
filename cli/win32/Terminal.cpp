// The terminal backend on Windows: the console is told that our bytes are UTF-8.
#include "cli/CliConsole.h"

#include <io.h>
#include <stdio.h>
#include <windows.h>

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void PrepareConsoleOutput() { SetConsoleOutputCP(CP_UTF8); }
