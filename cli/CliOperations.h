// Query, Modify and Monitor on an open CCliHost. Each presses the engine's button (or just listens)
// and runs the loop until the engine is done, stops making progress, or Ctrl-C.
#pragma once

#include "cli/CliHost.h"
#include "cli/CliOutcome.h"

#include <cstdint>
#include <string>
#include <vector>

// How long the engine may go without progress before the command line gives up: the stalls the
// dialog leaves to the operator (a reply that never forms, a missing write or reset reply).
constexpr std::int64_t STALL_LIMIT_MS = 1000;

CliOutcome RunQuery(CCliHost& host);
// powerOnWaitMs > 0: after the reset, wait up to that long for the engine's power-on verdict;
// otherwise until the engine stops making progress.
CliOutcome RunModify(CCliHost& host, int newAddress, std::int64_t powerOnWaitMs = 0);
// seconds <= 0: until Ctrl-C.
CliOutcome RunMonitor(CCliHost& host, double seconds);

// Fills in what every outcome carries from the host: time since startMs, status, bytes, errors.
void FinishOutcome(CCliHost& host, CliOutcome* o, std::int64_t startMs);

// Why an operation stalled, from the engine's phase and the bytes in its receive buffer.
std::string DescribeStall(std::int32_t phase, const std::vector<std::uint8_t>& stored);

// What came back when no camera answered: silence points at the wiring, garbage at the rate.
std::string SilenceHint(const CCliHost& host);
// The outcome for a port that went away; `where` says how far the command had come.
void SetPortLost(CliOutcome* o, const std::string& where);
// Where a modify stood when it was cut short: what was sent, and to which address.
std::string ModifyProgressText(const CCliHost& host, int foundAt);
