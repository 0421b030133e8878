// "zarvik-cli find": which port, which rate, which address. Every port of the machine (or the ones
// given) at every rate with the fast step, until the first camera answers (or on every port).
#pragma once

#include "cli/CliHost.h"
#include "cli/CliOutcome.h"
#include "cli/InterruptWatch.h"

#include <string>
#include <vector>

// The rates in the order they are tried: the dialog's default first, then the others upwards.
extern const std::vector<unsigned> FIND_BAUD_ORDER;

struct FindOptions {
    std::vector<std::string> ports;  // empty: every port of the machine, in natural order
    bool all = false;                // go on after the first camera: every port is tried
    bool echo = false;               // the adapter echoes what it sends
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
    CliOutcome Run(CCliHost& host, const CInterruptWatch& interrupts);

private:
    CLI::App* m_sub;
    std::string m_ports;
    FindOptions m_options;
};
