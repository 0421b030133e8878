// "zarvik-cli demo": a simulated camera in a thread of this process, on a pty at a random address;
// a Query, a Modify to another random address, and a Query that finds the new one (POSIX only).
#pragma once

#include "cli/host/CliHost.h"
#include "cli/host/CliOutcome.h"

// Text output (json false) prints each step as it ends.
CliOutcome RunDemo(CCliHost& host, bool json);
