// "zarvik-cli survey": a query to every address 0..255, without stopping at the first reply, that
// lists every camera that answers and every address whose answer is garbled.
#pragma once

#include "cli/host/CliHost.h"
#include "cli/host/CliOutcome.h"

struct WireStep;

// stepMs: how long each address is given (the engine's 30 ms, or a fixed fast step).
CliOutcome RunSurvey(CCliHost& host, unsigned stepMs);
// --fast: each step paced by the wire (cli/scan/WireStep.h).
CliOutcome RunSurvey(CCliHost& host, const WireStep& step);

// The text for an adapter that echoes while --echo is not given.
std::string EchoAdvice();
