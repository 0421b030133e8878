// The baud rates a command is run at, and the monitor that learns its rate from a query.
#include "cli/commands/PortRun.h"

#include "cli/bus/LinePacing.h"
#include "cli/commands/CliOperations.h"
#include "cli/commands/CommandBounds.h"
#include "cli/commands/Survey.h"
#include "cli/host/ArgChecks.h"
#include "cli/ports/PortName.h"
#include "cli/scan/LatencyTimer.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

// Quits the host's loop at a time of the host's clock, from a thread of its own (the loop may be
// inside an operation that has no bound of its own); cancelled when it goes.
class CQuitAt {
public:
    CQuitAt(CCliHost& host, std::int64_t atMs) : m_host(host) {
        const std::int64_t delay = atMs - host.NowMs();
        m_thread = std::thread([this, delay] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_wake.wait_for(lock, std::chrono::milliseconds(delay), [this] { return m_cancelled; })) return;
            m_expired = true;
            m_host.Quit();
        });
    }
    ~CQuitAt() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_cancelled = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    CQuitAt(const CQuitAt&) = delete;
    CQuitAt& operator=(const CQuitAt&) = delete;
    bool Expired() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_expired;
    }

private:
    CCliHost& m_host;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    bool m_expired = false;
    std::thread m_thread;
};

bool TimeUp(const CCliHost& host, std::int64_t untilMs) { return untilMs >= 0 && host.NowMs() >= untilMs; }

}  // namespace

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
    bool timeUp = false;
    const std::int64_t startMs = host.NowMs();
    // The bound: --timeout, or the sum of what the command plans at each rate it tries.
    const std::string name = command;
    const BoundedCommand kind = name == "query"    ? BoundedCommand::Query
                                : name == "survey" ? BoundedCommand::Survey
                                                   : BoundedCommand::Modify;
    const bool bounded = a.timeoutMs >= 0 || !a.runsUntilStopped;
    std::int64_t boundMs = a.timeoutMs >= 0 ? a.timeoutMs : 0;
    if (a.timeoutMs >= 0) host.SetDeadline(startMs + a.timeoutMs);
    for (unsigned baud : rates) {
        std::string error;
        if (!tried.empty() && TimeUp(host, a.untilMs)) {
            timeUp = true;
            break;
        }
        if (!host.Open(target.device, target.portnr, baud, &error, a.port)) {
            o = CliOutcome{};
            o.command = command;
            o.result = RESULT_PORT_ERROR;
            o.exitCode = EXIT_PORT_ERROR;
            o.message = error;
            o.portErrors = host.PortErrors();
            o.baud = baud;
            break;
        }
        tried.push_back(baud);  // only rates at which the port opened
        // survey paces its own steps by the wire (cli/scan/WireStep.h); the engine's fast step serves the rest.
        const bool engineScans = std::string(command) != "survey";
        host.SetFastScan(a.fast && engineScans ? FastStepOnPortMs(host, a.port, baud) : 0);
        host.SetDropEcho(a.echo);
        if (bounded && a.timeoutMs < 0) {
            boundMs += CommandBoundMs(kind, host.ScanStepMs(), baud);
            host.SetDeadline(startMs + boundMs);
        }
        if (autoBaud) host.Console().Note("trying " + std::to_string(baud) + " baud");
        o = op(host);
        o.baud = baud;
        if (host.EchoSeen() && !a.echo && o.result != RESULT_ECHO) o.message += " " + EchoAdvice();
        host.Close();
        // Only a valid reply or a power-on text shows a camera at this rate; garbage is what a
        // camera at another rate looks like. A port gone or an interrupt ends the search.
        answered = host.HeardCamera();
        ended = o.result == RESULT_PORT_LOST || o.result == RESULT_INTERRUPTED || o.result == RESULT_ECHO ||
                o.result == RESULT_TIMED_OUT;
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
        timeUp = timeUp || (!answered && TimeUp(host, a.untilMs) && tried.size() < rates.size());
        if (!answered && !ended && o.result != RESULT_PORT_ERROR) {
            o.result = RESULT_NOT_FOUND;
            o.exitCode = EXIT_FAILED;
            std::string list;
            for (unsigned b : tried) list += (list.empty() ? "" : ", ") + std::to_string(b);
            o.message = timeUp ? "No rate was found before the end of --seconds (tried " + list +
                                     " of the five baud rates); nothing was monitored."
                               : "No camera answered at any of the five baud rates (" + BaudSearchList() + ").";
            if (!timeUp && garbled.empty()) {
                o.message += " No byte came back: check the wiring, the camera's power and the A/B lines.";
            } else if (!timeUp) {
                std::string rates;
                for (unsigned b : garbled) rates += (rates.empty() ? "" : ", ") + std::to_string(b);
                o.message += " Bytes without a valid reply came at " + rates +
                             " baud: the A and B lines swapped, or a device that is not a camera.";
            }
            o.baud = 0;
        }
    }
    host.SetDeadline(-1);
    if (bounded) o.boundMs = boundMs;
    if (o.result == RESULT_TIMED_OUT)
        o.message += " The bound was " + SecondsText(boundMs) + (a.timeoutMs >= 0 ? " (--timeout)." : ".");
    o.port = a.port;
    o.baudsTried = tried;
    return o;
}

CliOutcome MonitorAfterProbe(CCliHost& host, std::int64_t untilMs) {
    CliOutcome probe;
    bool expired = false;
    {
        std::unique_ptr<CQuitAt> bound(untilMs >= 0 ? new CQuitAt(host, untilMs) : nullptr);
        probe = RunQuery(host);
        expired = bound && bound->Expired();
    }
    // The quit was ours, not the user's (a signal is still seen by the caller's watch).
    if (expired) host.ResetQuit();
    if (expired && probe.result != RESULT_FOUND) {
        // The rate search has run out of time.
        CliOutcome o = probe;
        o.command = "monitor";
        o.address = -1;
        o.result = RESULT_NOT_FOUND;
        o.exitCode = EXIT_FAILED;
        o.message = "No camera answered at " + std::to_string(host.Baud()) + " baud before the end of --seconds" +
                    " (the query reached address " + std::to_string(g_scanIndex) + "); nothing was monitored.";
        return o;
    }
    if (probe.result != RESULT_FOUND) {
        CliOutcome o = probe;
        o.command = "monitor";
        return o;
    }
    const double seconds = untilMs < 0 ? 0 : std::max(MIN_MONITOR_SECONDS, double(untilMs - host.NowMs()) / 1000.0);
    CliOutcome o = RunMonitor(host, seconds);
    o.address = probe.address;
    o.message = "The rate was found by a query: " + probe.message + " " + o.message;
    return o;
}
