// The USB adapter's latency timer and the fast scan step. An adapter holds received bytes for up to
// its latency timer (16 ms by default on FTDI chips) before the host sees them: a reply that began
// within the plain fast step may reach us only that much later, so each fast step is lengthened by
// the timer, and the host never transmits while a reply may still be on its way.
#pragma once

#include "cli/host/CliHost.h"
#include "cli/scan/WireStep.h"

#include <string>

// FastStepMs(baud) plus the latency timer (latencyMs < 0: none known, nothing added).
unsigned FastStepWithLatencyMs(unsigned baud, int latencyMs);
// What the operator is told when the step was lengthened: the timer, the new step, and how to lower
// the timer to 1 ms.
std::string LatencyNote(const std::string& port, int latencyMs, unsigned baud, const std::string& howToLower);
// --fast on port at baud: the adapter's timer is read, and the first time a port's step is
// lengthened the note goes to the console.
unsigned FastStepOnPortMs(CCliHost& host, const std::string& port, unsigned baud);
// survey --fast on port at baud: the wire-paced step with the adapter's hold (turnaroundMs < 0: the
// default allowance). A latency timer worth lowering is noted once per port.
WireStep WireStepOnPort(CCliHost& host, const std::string& port, unsigned baud, double turnaroundMs);
