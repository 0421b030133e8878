// Running one command on the port: at the given baud rate, or at each rate of --baud auto in turn,
// the port opened afresh at each rate and closed after it.
#pragma once

#include "cli/CliHost.h"
#include "cli/CliOutcome.h"
#include "cli/InterruptWatch.h"

#include <functional>
#include <string>
#include <vector>

constexpr char DEFAULT_BAUD[] = "38400";
constexpr char BAUD_AUTO[] = "auto";
// --baud auto tries the rates in this order: the dialog's default first, then the others upwards.
const std::vector<unsigned> AUTO_BAUD_ORDER = {38400, 9600, 19200, 57600, 115200};

// The options every command on a port takes.
struct PortArgs {
    std::string port;
    std::string baud = DEFAULT_BAUD;
    bool fast = false;
    bool echo = false;
};

// "38400, 9600, 19200, 57600, 115200".
std::string AutoBaudList();

// Runs op at the given rate, or at each rate of AUTO_BAUD_ORDER until one answers.
CliOutcome RunOnPort(CCliHost& host, const PortArgs& a, const CInterruptWatch& interrupts, const char* command,
                     const std::function<CliOutcome(CCliHost&)>& op);

// monitor --baud auto: a query finds the rate, then the line is watched at it.
CliOutcome MonitorAfterProbe(CCliHost& host, double seconds);
