// Running one command on the port: at the given baud rate, or at each rate of --baud auto in turn,
// the port opened afresh at each rate and closed after it.
#pragma once

#include "cli/host/CliHost.h"
#include "cli/host/CliOutcome.h"
#include "cli/host/InterruptWatch.h"
#include "protocol/BaudRates.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr char BAUD_AUTO[] = "auto";

// The options every command on a port takes.
struct PortArgs {
    std::string port;
    std::string baud = BAUD_DEFAULT_TEXT;
    bool fast = false;
    bool echo = false;
    // The end of the whole command on the host's clock (monitor --seconds), -1 for none: no rate of
    // --baud auto is begun after it.
    std::int64_t untilMs = -1;
    std::int64_t timeoutMs = -1;    // --timeout: the command's bound instead of its own
    bool runsUntilStopped = false;  // monitor, modify --next: no bound of its own (Ctrl-C, --seconds)
};

// The rates of the search (--baud auto, find) in the order tried, as the words name them.
const std::vector<unsigned>& BaudSearchOrder();
// "38400, 9600, 19200, 57600, 115200".
std::string BaudSearchList();

// Runs op at the given rate, or at each rate of BaudSearchOrder() until one answers.
CliOutcome RunOnPort(CCliHost& host, const PortArgs& a, const CInterruptWatch& interrupts, const char* command,
                     const std::function<CliOutcome(CCliHost&)>& op);

// monitor --baud auto: a query finds the rate, then the line is watched at it until untilMs (the
// host's clock; -1: until Ctrl-C). The query is cut short at untilMs too.
CliOutcome MonitorAfterProbe(CCliHost& host, std::int64_t untilMs);
