// "zarvik-cli modify --next ADDR": batch addressing. Waits for a camera to appear on the bus, gives
// it ADDR, verifies it, then ADDR+1 for the next one, until Ctrl-C.
#pragma once

#include "cli/host/CliHost.h"
#include "cli/host/CliOutcome.h"

#include <functional>
#include <string>

// How often the bus is polled for a new camera, and how long the line must rest after bytes came
// (a camera's power-on text) before the poll starts.
constexpr std::int64_t BATCH_POLL_PERIOD_MS = 1000;
constexpr std::int64_t BATCH_SETTLE_MS = 500;

// stepMs: the survey step of each poll. line: one line per camera, as it is done.
CliOutcome RunBatch(CCliHost& host, int firstAddress, unsigned stepMs,
                    const std::function<void(const std::string&)>& line);
