// Query and Monitor on an open CCliHost. A query is the CLI's own scan under the attribution rule
// (cli/scan/BusScan); the monitor watches the line with the engine's power-on check.
#pragma once

#include "cli/host/CliHost.h"
#include "cli/host/CliOutcome.h"

#include <cstdint>
#include <string>
#include <vector>

struct ScanResult;

CliOutcome RunQuery(CCliHost& host);
// seconds <= 0: until Ctrl-C.
CliOutcome RunMonitor(CCliHost& host, double seconds);

// The outcome of a scan that found no camera: our echo, replies that were never whole, replies that
// did not come again (modify: unconfirmed), or silence and what it points at.
void SetNoCamera(const CCliHost& host, const ScanResult& s, CliOutcome* o);
