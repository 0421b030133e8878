// "zarvik-cli find": which port, which rate, which address. Every port of the machine (or the ones
// given) at every rate with the fast step, until the first camera answers (or on every port).
#pragma once

#include "cli/host/CliHost.h"
#include "cli/host/CliOutcome.h"
#include "cli/host/InterruptWatch.h"

#include <string>
#include <vector>

struct FindOptions {
    std::vector<std::string> ports;  // empty: every port of the machine, in natural order
    bool all = false;                // go on after the first camera: every port is tried
    bool echo = false;               // the adapter echoes what it sends
    std::int64_t timeoutMs = -1;     // --timeout: the bound instead of the scans planned
};

// Splits "A,B,C" into the ports to try (blanks around names dropped, empty names skipped).
std::vector<std::string> SplitPortList(const std::string& list);

CliOutcome RunFind(CCliHost& host, const FindOptions& options, const CInterruptWatch& interrupts);

namespace CLI {
class App;
}

// The subcommand on the command line: registered with the parser, run once parsed.
class CFindCommand {
public:
    explicit CFindCommand(CLI::App& app);
    bool Parsed() const;
    std::vector<std::string> Ports() const { return SplitPortList(m_ports); }  // as named by --ports
    CLI::App* Command() const { return m_sub; }
    CliOutcome Run(CCliHost& host, const CInterruptWatch& interrupts);

private:
    CLI::App* m_sub;
    std::string m_ports;
    std::string m_timeout;
    FindOptions m_options;
};
