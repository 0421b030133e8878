// The baud rates a command is run at, and the monitor that learns its rate from a query.
#include "cli/PortRun.h"

#include "cli/CliOperations.h"
#include "cli/LatencyTimer.h"
#include "cli/LinePacing.h"
#include "cli/PortName.h"
#include "cli/Survey.h"
#include "platform/TextCodec.h"

#include <iterator>

const std::vector<unsigned>& BaudSearchOrder() {
    static const std::vector<unsigned> order(std::begin(BAUD_SEARCH_ORDER), std::end(BAUD_SEARCH_ORDER));
    return order;
}

std::string BaudSearchList() {
    std::string s;
    for (unsigned b : BaudSearchOrder()) s += (s.empty() ? "" : ", ") + std::to_string(b);
    return s;
}

CliOutcome RunOnPort(CCliHost& host, const PortArgs& a, const CInterruptWatch& interrupts, const char* command,
                     const std::function<CliOutcome(CCliHost&)>& op) {
    const bool autoBaud = a.baud == BAUD_AUTO;
    const std::vector<unsigned> rates =
        autoBaud ? BaudSearchOrder() : std::vector<unsigned>{unsigned(std::stoul(a.baud))};
    const PortTarget target = ResolvePort(a.port);
    CliOutcome o;
    std::vector<unsigned> tried;
    std::vector<unsigned> garbled;  // rates at which bytes came, but no camera
    bool answered = false;
    bool ended = false;  // the command ended for a reason no other rate would change
    const std::int64_t startMs = host.NowMs();
    for (unsigned baud : rates) {
        std::string error;
        tried.push_back(baud);
        if (!host.Open(target.device, target.portnr, baud, &error)) {
            o = CliOutcome{};
            o.command = command;
            o.result = RESULT_PORT_ERROR;
            o.exitCode = EXIT_PORT_ERROR;
            o.message = error;
            for (const std::string& e : host.PortErrors()) o.portErrors.push_back(Cp936ToUtf8(e));
            o.baud = baud;
            break;
        }
        host.SetFastScan(a.fast ? FastStepOnPortMs(host, a.port, baud) : 0);
        host.SetDropEcho(a.echo);
        if (autoBaud) host.Console().Note("trying " + std::to_string(baud) + " baud");
        o = op(host);
        o.baud = baud;
        if (host.EchoSeen() && !a.echo && o.result != RESULT_ECHO) o.message += " " + EchoAdvice();
        host.Close();
        // Only a valid reply or a power-on text shows a camera at this rate; garbage is what a
        // camera at another rate looks like. A port gone or an interrupt ends the search.
        answered = host.HeardCamera();
        ended = o.result == RESULT_PORT_LOST || o.result == RESULT_INTERRUPTED || o.result == RESULT_ECHO;
        if (!autoBaud || answered || ended) {
            if (autoBaud && answered) host.Console().Note(std::to_string(baud) + " baud answered");
            break;
        }
        // Closing clears the loop's quit flag: a Ctrl-C that came meanwhile still ends the search.
        if (interrupts.Interrupted()) {
            o.result = RESULT_INTERRUPTED;
            o.exitCode = EXIT_FAILED;
            o.message = "Interrupted after " + std::to_string(baud) + " baud.";
            ended = true;
            break;
        }
        if (host.BytesHeard() > 0) {
            garbled.push_back(baud);
            host.Console().Note(std::to_string(host.BytesHeard()) + " byte(s) at " + std::to_string(baud) +
                                " baud, but no valid reply: a camera at another rate? Trying the next rate");
        } else {
            host.Console().Note("no answer at " + std::to_string(baud) + " baud");
        }
    }
    if (autoBaud) {
        o.elapsedMs = host.NowMs() - startMs;  // every rate tried
        o.baudAuto = true;
        if (!answered && !ended && o.result != RESULT_PORT_ERROR) {
            o.result = RESULT_NOT_FOUND;
            o.exitCode = EXIT_FAILED;
            o.message = "No camera answered at any of the five baud rates (" + BaudSearchList() + ").";
            if (garbled.empty()) {
                o.message += " No byte came back: check the wiring, the camera's power and the A/B lines.";
            } else {
                std::string rates;
                for (unsigned b : garbled) rates += (rates.empty() ? "" : ", ") + std::to_string(b);
                o.message += " Bytes without a valid reply came at " + rates +
                             " baud: the A and B lines swapped, or a device that is not a camera.";
            }
            o.baud = 0;
        }
    }
    o.port = a.port;
    o.baudsTried = tried;
    return o;
}

CliOutcome MonitorAfterProbe(CCliHost& host, double seconds) {
    const CliOutcome probe = RunQuery(host);
    if (probe.result != RESULT_FOUND) {
        CliOutcome o = probe;
        o.command = "monitor";
        return o;
    }
    CliOutcome o = RunMonitor(host, seconds);
    o.address = probe.address;
    o.message = probe.message + " " + o.message;
    return o;
}
