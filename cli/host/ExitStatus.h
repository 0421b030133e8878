// The process's exit code, decided in one place from the command's outcome and how it ended.
#pragma once

#include "cli/host/CliOutcome.h"

// Ctrl-C, SIGTERM or SIGHUP: the shell's code for an interrupted command, for every command.
constexpr int EXIT_INTERRUPTED = 130;

// signalled: an interrupt signal came while the command ran. outputFailed: stdout could not take
// the output (full, closed, a reader that went away), which the command was stopped for.
int ExitStatusOf(const CliOutcome& outcome, bool signalled, bool outputFailed);
