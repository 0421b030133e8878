// "zarvik-cli survey": a query to every address 0..255, without stopping at the first reply, that
// lists every camera that answers and every address whose answer is garbled.
#pragma once

#include "cli/CliHost.h"
#include "cli/CliOutcome.h"

// stepMs: how long each address is given (the engine's 30 ms, or the --fast step).
CliOutcome RunSurvey(CCliHost& host, unsigned stepMs);

// The text for an adapter that echoes while --echo is not given.
std::string EchoAdvice();
