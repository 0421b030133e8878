// What every command's outcome takes from the host: the time, the status, the bytes and the port's
// errors; and the words for a line that gave nothing and for a port that went away.
#pragma once

#include "cli/host/CliHost.h"
#include "cli/host/CliOutcome.h"

#include <cstdint>
#include <string>

// Fills in what every outcome carries from the host: time since startMs, status, bytes, errors.
void FinishOutcome(CCliHost& host, CliOutcome* o, std::int64_t startMs);

// What came back when no camera answered: silence points at the wiring, garbage at the rate.
std::string SilenceHint(const CCliHost& host);
// The outcome for a port that went away; `where` says how far the command had come.
void SetPortLost(CliOutcome* o, const std::string& where);
