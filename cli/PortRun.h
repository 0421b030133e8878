// Running one command on the port: at the given baud rate, or at each rate of --baud auto in turn,
// the port opened afresh at each rate and closed after it.
#pragma once

#include "cli/CliHost.h"
#include "cli/CliOutcome.h"
#include "cli/InterruptWatch.h"
#include "protocol/BaudRates.h"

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
};

// The rates of the search (--baud auto, find) in the order tried, as the words name them.
const std::vector<unsigned>& BaudSearchOrder();
// "38400, 9600, 19200, 57600, 115200".
std::string BaudSearchList();

// Runs op at the given rate, or at each rate of BaudSearchOrder() until one answers.
CliOutcome RunOnPort(CCliHost& host, const PortArgs& a, const CInterruptWatch& interrupts, const char* command,
                     const std::function<CliOutcome(CCliHost&)>& op);

// monitor --baud auto: a query finds the rate, then the line is watched at it.
CliOutcome MonitorAfterProbe(CCliHost& host, double seconds);
