// find: for each port a quick look whether another program holds it, then a fast query at each rate.
#include "cli/Find.h"

#include "cli/CliOperations.h"
#include "cli/LatencyTimer.h"
#include "cli/PortBusy.h"
#include "cli/PortList.h"
#include "cli/PortName.h"
#include "cli/PortRun.h"
#include "cli/Survey.h"

#include "platform/TextCodec.h"
#include "serial/PortProbe.h"

#include <CLI/CLI.hpp>

namespace {

// Probes serial ports in turn for a camera and folds what happened into one outcome. The ports
// come from the split --ports text, or from the machine's list when none is named. A port must
// first pass a trial open and close; it is then opened again for each rate, asked with a fast
// query and closed. A port that is reached leaves one FindAttempt in o.attempts, whatever its end,
// and the summary after the loop is drawn from those attempts together with the found count and
// the interrupted flag.
std::string SystemText(const CPortFailure& failure) {
    std::string s = Cp936ToUtf8(failure.text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
}

// Opens and closes the port once before the scan: a port another program holds is skipped, and one
// that cannot be opened at all is named with the system's reason. True when it can be scanned.
bool CheckPort(const PortTarget& target, FindAttempt* attempt) {
    CPortFailure failure;
    if (ProbePortOpens(target.device, &failure)) return true;
    // Only the code separates a busy port from one that cannot be opened; the system's text is
    // just shown. Both make the caller pass over the port, but busy ones are counted apart in the
    // summary.
    if (IsPortBusyError(DWORD(failure.code))) {
        attempt->outcome = FIND_BUSY;
        attempt->message = "skipped: in use by another program (" + SystemText(failure) + ")";
    } else {
        attempt->outcome = FIND_PORT_ERROR;
        attempt->message = "cannot open the port: " + SystemText(failure);
    }
    return false;
}

// The ports of the machine, by name; false with *error when they cannot be listed.
bool MachinePorts(std::vector<std::string>* names, std::string* error) {
    std::vector<SerialPortInfo> ports;
    if (!ListSerialPorts(&ports, error)) return false;
    for (const SerialPortInfo& p : ports) names->push_back(p.name);
    return true;
}

}  // namespace

// "A, ,B" gives A and B; an empty or blank list gives no ports. A name given twice is kept twice,
// and so tried twice.
std::vector<std::string> SplitPortList(const std::string& list) {
    std::vector<std::string> ports;
    std::string::size_type from = 0;
    // The last piece has no comma and sets at to size(), so from becomes size() + 1 and ends the
    // loop. For "A, ,B" from runs 0, 2, 4, 6 against a size of 5.
    while (from <= list.size()) {
        std::string::size_type at = list.find(',', from);
        if (at == std::string::npos) at = list.size();
        std::string name = list.substr(from, at - from);
        const auto first = name.find_first_not_of(" \t");
        const auto last = name.find_last_not_of(" \t");
        if (first != std::string::npos) ports.push_back(name.substr(first, last - first + 1));
        from = at + 1;
    }
    return ports;
}

CliOutcome RunFind(CCliHost& host, const FindOptions& options, const CInterruptWatch& interrupts) {
    CliOutcome o;
    o.command = "find";
    const std::int64_t start = host.NowMs();
    std::vector<std::string> ports = options.ports;
    if (ports.empty()) {
        std::string error;
        if (!MachinePorts(&ports, &error)) {
            o.result = RESULT_PORT_ERROR;
            o.exitCode = EXIT_PORT_ERROR;
            o.message = error;
            return o;
        }
    }

    bool interrupted = false;
    std::size_t found = 0;
    for (const std::string& port : ports) {
        // The flags are tested here, before a port is touched, so ports after the stop leave no
        // attempt and are not counted as tried.
        if (interrupted || (found > 0 && !options.all)) break;
        FindAttempt attempt;
        attempt.port = port;
        const PortTarget target = ResolvePort(port);
        // A port that fails the check is recorded and the search moves on: one bad port does not
        // end the command.
        if (!CheckPort(target, &attempt)) {
            host.Console().Note(port + ": " + attempt.message);
            o.attempts.push_back(attempt);
            continue;
        }
        // This stands unless a rate below brings a camera, a failed open or an interrupt.
        attempt.outcome = FIND_NO_ANSWER;
        attempt.message = "no answer";
        for (unsigned baud : BaudSearchOrder()) {
            std::string error;
            // A failed open gives up the remaining rates of this port only. The rate joins
            // attempt.bauds after the open, so that list holds just the rates really used.
            if (!host.Open(target.device, target.portnr, baud, &error)) {
                attempt.outcome = FIND_PORT_ERROR;
                attempt.message = error;
                host.Console().Note(port + ": " + error);
                break;
            }
            attempt.bauds.push_back(baud);
            // Both settings must be in place before RunQuery sends. At 9600 baud the fast step is
            // 23 ms; an adapter with a 16 ms latency timer makes it 39 ms.
            host.SetFastScan(FastStepOnPortMs(host, port, baud));
            host.SetDropEcho(options.echo);
            host.Console().Note("find: " + port + " at " + std::to_string(baud) + " baud");
            const CliOutcome q = RunQuery(host);
            const bool echoUnasked = host.EchoSeen() && !options.echo;
            host.Close();
            // Several rates may see the echo; the search in the message keeps the advice to one
            // copy.
            if (echoUnasked && attempt.message.find(EchoAdvice()) == std::string::npos)
                attempt.message += "; " + EchoAdvice();
            // Tested before the interrupt, so a camera that answered is kept even if Ctrl-C came
            // during its query.
            if (q.result == RESULT_FOUND) {
                attempt.outcome = FIND_FOUND;
                attempt.address = q.address;
                attempt.baud = baud;
                attempt.message = "found at " + std::to_string(baud) + " baud: " + AddressText(q.address);
                host.Console().Note(port + ": camera at " + AddressText(q.address) + ", " + std::to_string(baud) +
                                    " baud");
                ++found;
                break;
            }
            // Closing clears the loop's quit flag: a Ctrl-C that came meanwhile still ends the search.
            if (q.result == RESULT_INTERRUPTED || interrupts.Interrupted()) {
                // The break leaves only the rate loop; the flag then stops the port loop, after
                // this attempt has been stored.
                interrupted = true;
                attempt.outcome = FIND_INTERRUPTED;
                attempt.message = "interrupted at " + std::to_string(baud) + " baud";
                break;
            }
        }
        o.attempts.push_back(attempt);
    }

    unsigned firstBaud = 0;
    // With --all several attempts may be found: the first in port order fills the outcome's own
    // fields, and an address of 0 or more then shuts out the later ones.
    for (const FindAttempt& a : o.attempts)
        if (a.outcome == FIND_FOUND && o.address < 0) {
            o.address = a.address;
            o.port = a.port;
            o.baud = a.baud;
            firstBaud = a.baud;
        }
    std::size_t busy = 0;
    for (const FindAttempt& a : o.attempts) busy += a.outcome == FIND_BUSY ? 1 : 0;
    const std::string skipped = busy ? ", " + std::to_string(busy) + " skipped as busy" : "";
    // An interrupt outranks cameras already found. ExitStatusOf turns RESULT_INTERRUPTED into 130
    // unless stdout failed, so EXIT_FAILED is not the usual process code here.
    if (interrupted) {
        o.result = RESULT_INTERRUPTED;
        o.exitCode = EXIT_FAILED;
        o.message = "Interrupted" + std::string(found ? "; found so far: " + std::to_string(found) + " camera(s)."
                                                      : " before any camera answered.");
    } else if (found > 0) {
        o.result = RESULT_FOUND;
        o.message = found == 1 ? "Camera found on " + o.port + " at " + std::to_string(firstBaud) + " baud, address " +
                                     AddressText(o.address) + "."
                               : std::to_string(found) + " camera(s) found on " + std::to_string(o.attempts.size()) +
                                     " port(s) tried" + skipped + ".";
    } else if (ports.empty()) {
        o.result = RESULT_NOT_FOUND;
        o.exitCode = EXIT_FAILED;
        o.message = "No serial port to try (zarvik-cli ports lists them; --ports A,B names them).";
    } else {
        o.result = RESULT_NOT_FOUND;
        o.exitCode = EXIT_FAILED;
        // The count includes skipped ports: three ports with one busy read as 3 port(s), 1 skipped
        // as busy.
        o.message = "No camera answered on " + std::to_string(o.attempts.size()) + " port(s) at " + BaudSearchList() +
                    " baud" + skipped + ".";
    }
    FinishOutcome(host, &o, start);
    return o;
}

// The parser writes straight into m_ports and m_options, so this object must stay in place until
// parsing is done.
CFindCommand::CFindCommand(CLI::App& app)
    : m_sub(app.add_subcommand("find", "try every port at every rate: the camera's port, rate and address")) {
    m_sub->add_option("--ports", m_ports, "only these ports, A,B,... (default: every port of this machine)")
        ->check([](const std::string& list) {
            // A non-empty string is the parser's error text: "--ports ," is refused here instead
            // of falling through to every port.
            return SplitPortList(list).empty() ? std::string("no port named") : std::string();
        });
    m_sub->add_flag("--all", m_options.all, "go on after the first camera: every port is tried");
    m_sub->add_flag("--echo", m_options.echo, "the adapter echoes what it sends: drop our own frames");
}

bool CFindCommand::Parsed() const { return m_sub->parsed(); }

CliOutcome CFindCommand::Run(CCliHost& host, const CInterruptWatch& interrupts) {
    // Without --ports the text is empty and so is the list, which RunFind takes as every port of
    // the machine.
    m_options.ports = SplitPortList(m_ports);
    return RunFind(host, m_options, interrupts);
}
