// find: for each port a quick look whether another program holds it, then a fast query at each rate;
// several ports are searched at once, each by a run of this program of its own.
#include "cli/commands/Find.h"

#include "cli/commands/CliOperations.h"
#include "cli/commands/CommandBounds.h"
#include "cli/commands/PortRun.h"
#include "cli/commands/Survey.h"
#include "cli/host/ArgChecks.h"
#include "cli/host/HostOutcome.h"
#include "cli/ports/ChildProcess.h"
#include "cli/ports/PortBusy.h"
#include "cli/ports/PortList.h"
#include "cli/ports/PortName.h"
#include "cli/ports/PortTable.h"
#include "cli/scan/LatencyTimer.h"

#include "platform/TextCodec.h"
#include "serial/PortProbe.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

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

std::string JoinBauds(const std::vector<unsigned>& bauds) {
    std::string s;
    for (unsigned b : bauds) s += (s.empty() ? "" : ", ") + std::to_string(b);
    return s;
}

// What the search of one port gave: its row, and how it ended.
struct PortSearch {
    FindAttempt attempt;
    bool timedOut = false;
    bool interrupted = false;
    std::int64_t boundMs = 0;  // the scans planned on it (without --timeout)
    bool hasLine = false;      // found: what the line carried where the camera answered
    LineSummary line;
};

// One port at every rate, in this process.
PortSearch SearchPort(CCliHost& host, const std::string& port, const FindOptions& options,
                      const CInterruptWatch& interrupts, std::int64_t start) {
    PortSearch r;
    FindAttempt& attempt = r.attempt;
    attempt.port = port;
    const PortTarget target = ResolvePort(port);
    if (!CheckPort(target, &attempt)) {
        host.Console().Note(port + ": " + attempt.message);
        return r;
    }
    attempt.outcome = FIND_NO_ANSWER;
    attempt.message = "no answer";
    for (unsigned baud : BaudSearchOrder()) {
        std::string error;
        if (!host.Open(target.device, target.portnr, baud, &error, port)) {
            attempt.outcome = FIND_PORT_ERROR;
            attempt.message = error;
            host.Console().Note(port + ": " + error);
            break;
        }
        attempt.bauds.push_back(baud);
        host.SetFastScan(FastStepOnPortMs(host, port, baud));
        host.SetDropEcho(options.echo);
        if (options.timeoutMs < 0) {
            r.boundMs += CommandBoundMs(BoundedCommand::Find, host.ScanStepMs(), baud);
            host.SetDeadline(start + r.boundMs);
        }
        host.Console().Note("find: " + port + " at " + std::to_string(baud) + " baud");
        const CliOutcome q = RunQuery(host);
        const bool echoUnasked = host.EchoSeen() && !options.echo;
        host.Close();
        if (echoUnasked && attempt.message.find(EchoAdvice()) == std::string::npos)
            attempt.message += "; " + EchoAdvice();
        if (q.result == RESULT_FOUND) {
            r.hasLine = q.hasLine;
            r.line = q.line;
            attempt.outcome = FIND_FOUND;
            attempt.address = q.address;
            attempt.baud = baud;
            attempt.message = "found at " + std::to_string(baud) + " baud: " + AddressText(q.address);
            host.Console().Note(port + ": camera at " + AddressText(q.address) + ", " + std::to_string(baud) + " baud");
            break;
        }
        // A port that went away is not opened again at the next rate: its name may by then stand for
        // another device (a pseudo-terminal's number is given to the next one that is opened, an
        // adapter plugged in takes the name of the one pulled out).
        if (q.result == RESULT_PORT_LOST) {
            attempt.outcome = FIND_PORT_ERROR;
            attempt.message = "the port went away during the scan at " + std::to_string(baud) + " baud";
            host.Console().Note(port + ": " + attempt.message);
            break;
        }
        // Closing clears the loop's quit flag: a Ctrl-C that came meanwhile still ends the search.
        if (q.result == RESULT_LINE_BUSY) {
            // A line that never goes quiet is said so, not taken for silence.
            attempt.outcome = FIND_LINE_BUSY;
            attempt.message = "the line never went quiet (at " + JoinBauds(attempt.bauds) +
                              " baud): noise, a wrong rate or a device that streams";
            continue;
        }
        if (q.result == RESULT_TIMED_OUT) {
            r.timedOut = true;
            attempt.message += "; the time ran out at " + std::to_string(baud) + " baud";
            break;
        }
        if (q.result == RESULT_INTERRUPTED || interrupts.Interrupted()) {
            r.interrupted = true;
            attempt.outcome = FIND_INTERRUPTED;
            attempt.message = "interrupted at " + std::to_string(baud) + " baud";
            break;
        }
    }
    return r;
}

// A child that is told to stop (Ctrl-C) closes its port and prints what it has within a moment; one
// that has not ended after this long is ended.
constexpr int CHILD_END_LIMIT_MS = 3000;
// How often the waiting search looks at Ctrl-C.
constexpr int INTERRUPT_LOOK_MS = 50;

// What the line carried, as a child's JSON result gives it.
LineSummary LineOfChild(const nlohmann::json& l) {
    LineSummary line;
    line.state = l.value("state", std::string(LINE_QUIET));
    line.bytes = l.value("bytes", std::uint64_t{0});
    line.bursts = l.value("bursts", std::uint64_t{0});
    if (l.value("sample", nlohmann::json()).is_string()) line.sample = l["sample"].get<std::string>();
    if (l.value("rhythm_ms", nlohmann::json()).is_number_integer()) line.rhythmMs = l["rhythm_ms"].get<std::int64_t>();
    line.modbus = l.value("framing", nlohmann::json()).is_string();
    for (const nlohmann::json& a : l.value("anomalies", nlohmann::json::array()))
        if (a.is_string()) line.anomalies.push_back(a.get<std::string>());
    return line;
}

// What a child's JSON result gives for its one port: its row, whether its time ran out, its bound
// and, where it found the camera, what the line carried. False when it gave no row.
bool SearchOfChild(const std::string& output, const std::string& port, PortSearch* search) {
    const nlohmann::json j = nlohmann::json::parse(output, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("tried") || !j["tried"].is_array() || j["tried"].size() != 1)
        return false;
    FindAttempt* row = &search->attempt;
    search->timedOut = j.value("result", nlohmann::json()) == RESULT_TIMED_OUT;
    if (j.value("bound_ms", nlohmann::json()).is_number_integer()) search->boundMs = j["bound_ms"].get<std::int64_t>();
    if (j.value("line", nlohmann::json()).is_object()) {
        search->hasLine = true;
        search->line = LineOfChild(j["line"]);
    }
    const nlohmann::json& t = j["tried"][0];
    if (!t.is_object() || !t.value("outcome", nlohmann::json()).is_string()) return false;
    row->port = port;
    row->outcome = t["outcome"].get<std::string>();
    row->message = t.value("message", std::string());
    for (const nlohmann::json& b : t.value("bauds_tried", nlohmann::json::array()))
        if (b.is_number_unsigned()) row->bauds.push_back(b.get<unsigned>());
    if (row->outcome == FIND_FOUND) {
        if (!j.value("found", nlohmann::json()).is_array() || j["found"].size() != 1) return false;
        const nlohmann::json& f = j["found"][0];
        row->address = f.value("address", -1);
        row->baud = f.value("baud", 0u);
        if (row->address < 0 || row->baud == 0) return false;
    }
    return true;
}

// Every port at once, each in a process of its own (the engine's state is process-wide: one process
// serves one port), each on its own line with its own rate order. The rows come back in the order of
// the list. Without --all the search ends at the first camera in that order: the ports after it are
// stopped and not listed, the ones before it are searched to their end.
std::vector<PortSearch> SearchInParallel(CCliHost& host, const std::vector<std::string>& ports,
                                         const FindOptions& options, const CInterruptWatch& interrupts) {
    struct Search {
        CChildProcess child;
        bool started = false;
        bool ended = false;    // under lock
        bool stopped = false;  // told to end: its row is not wanted
        PortSearch result;
        FindAttempt& row = result.attempt;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::unique_ptr<Search>> searches;
    for (const std::string& port : ports) {
        searches.push_back(std::make_unique<Search>());
        Search& s = *searches.back();
        s.row.port = port;
        // Each run speaks as this one does: its notes are shown here.
        std::vector<std::string> args = {"--json", "--lang",
                                         host.Console().Language() == CliLanguage::Chinese ? "zh" : "en"};
        if (host.Console().Verbosity() == CliVerbosity::Verbose) args.push_back("--verbose");
        args.insert(args.end(), {"find", "--ports", port});
        if (options.echo) args.push_back("--echo");
        if (options.timeoutMs >= 0) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3f", double(options.timeoutMs) / 1000);
            args.insert(args.end(), {"--timeout", seconds});
        }
        std::string error;
        s.started = s.child.Start(
            args, [&host](const std::string& line) { host.Console().Note(line); },
            [&lock, &changed, &s] {
                std::lock_guard<std::mutex> hold(lock);
                s.ended = true;
                changed.notify_all();
            },
            &error);
        if (!s.started) {
            s.row.outcome = FIND_PORT_ERROR;
            s.row.message = "the search of this port could not be started: " + error;
            host.Console().Note(port + ": " + s.row.message);
        }
    }

    const std::int64_t startMs = host.NowMs();
    bool forwarded = false;
    std::int64_t forwardedAt = 0;
    std::size_t firstFound = searches.size();
    std::vector<bool> judged(searches.size(), false);
    for (;;) {
        std::unique_lock<std::mutex> hold(lock);
        bool running = false;
        for (std::size_t i = 0; i < searches.size(); ++i) {
            Search& s = *searches[i];
            if (!s.started || judged[i]) continue;
            if (!s.ended) {
                running = true;
                continue;
            }
            judged[i] = true;
            const int code = s.child.Wait();  // ended: returns at once
            if (s.stopped) continue;
            if (!SearchOfChild(s.child.Output(), s.row.port, &s.result)) {
                s.row.outcome = FIND_PORT_ERROR;
                s.row.message =
                    "the search of this port ended without a result (exit code " + std::to_string(code) + ")";
                host.Console().Note(s.row.port + ": " + s.row.message);
            }
            // Each port's state as it ends, beside the progress its own run gave.
            host.Console().Note("find: " + FindAttemptLine(s.row));
            if (s.row.outcome == FIND_FOUND && !options.all && i < firstFound) {
                firstFound = i;
                for (std::size_t k = i + 1; k < searches.size(); ++k) {
                    searches[k]->stopped = true;
                    if (searches[k]->started && !searches[k]->ended) searches[k]->child.Terminate();
                }
            }
        }
        if (!running) break;
        changed.wait_for(hold, std::chrono::milliseconds(INTERRUPT_LOOK_MS));
        if (interrupts.Interrupted() && !forwarded) {
            forwarded = true;
            forwardedAt = host.NowMs();
            for (auto& s : searches)
                if (s->started && !s->ended) s->child.Interrupt();
        }
        // Each run keeps its own bound; one that overruns --timeout by far is ended.
        const bool overrun = options.timeoutMs >= 0 && host.NowMs() - startMs > options.timeoutMs + CHILD_END_LIMIT_MS;
        if ((forwarded && host.NowMs() - forwardedAt > CHILD_END_LIMIT_MS) || overrun)
            for (auto& s : searches)
                if (s->started && !s->ended) s->child.Terminate();
    }
    std::vector<PortSearch> rows;
    for (auto& s : searches) {
        s->child.Wait();
        if (!s->stopped) rows.push_back(s->result);
    }
    return rows;
}

}  // namespace

std::vector<std::string> SplitPortList(const std::string& list) {
    std::vector<std::string> ports;
    std::string::size_type from = 0;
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

    // A port named twice is searched once: two searches of one port at once would hold it from each other.
    for (std::size_t i = 0; i < ports.size(); ++i)
        for (std::size_t k = i + 1; k < ports.size();)
            if (ports[k] == ports[i]) {
                host.Console().Note(ports[k] + " is named more than once: searched once");
                ports.erase(ports.begin() + std::ptrdiff_t(k));
            } else {
                ++k;
            }

    bool interrupted = false;
    bool timedOut = false;
    std::size_t found = 0;
    // The bound: --timeout, or the scans planned on the port (each port has its own, as they run at once).
    std::int64_t boundMs = options.timeoutMs >= 0 ? options.timeoutMs : 0;
    if (options.timeoutMs >= 0) host.SetDeadline(start + options.timeoutMs);
    std::vector<PortSearch> searches;
    if (ports.size() == 1)
        searches.push_back(SearchPort(host, ports.front(), options, interrupts, start));
    else if (!ports.empty())
        searches = SearchInParallel(host, ports, options, interrupts);
    interrupted = interrupts.Interrupted();
    for (const PortSearch& r : searches) {
        o.attempts.push_back(r.attempt);
        timedOut = timedOut || r.timedOut;
        interrupted = interrupted || r.interrupted;
        // The ports run at once: the bound is the longest of theirs.
        if (options.timeoutMs < 0) boundMs = std::max(boundMs, r.boundMs);
        if (r.attempt.outcome == FIND_FOUND && r.hasLine && !o.hasLine) {  // the line of the first camera found
            o.hasLine = true;
            o.line = r.line;
        }
    }
    for (const FindAttempt& a : o.attempts) {
        found += a.outcome == FIND_FOUND ? 1 : 0;
        interrupted = interrupted || a.outcome == FIND_INTERRUPTED;
    }

    unsigned firstBaud = 0;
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
    host.SetDeadline(-1);
    o.boundMs = boundMs;
    std::size_t busyLines = 0;
    for (const FindAttempt& a : o.attempts) busyLines += a.outcome == FIND_LINE_BUSY ? 1 : 0;
    if (timedOut && found == 0) {
        o.result = RESULT_TIMED_OUT;
        o.exitCode = EXIT_FAILED;
        o.message = "The time ran out (" + SecondsText(boundMs) + ") before any camera answered.";
    } else if (interrupted) {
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
    } else if (busyLines > 0 && busyLines == o.attempts.size()) {
        o.result = RESULT_LINE_BUSY;
        o.exitCode = EXIT_FAILED;
        o.message = "The line never went quiet on " + std::to_string(busyLines) +
                    " port(s): noise, a wrong rate or a device that streams; no camera could be asked.";
    } else if (ports.empty()) {
        o.result = RESULT_NOT_FOUND;
        o.exitCode = EXIT_FAILED;
        o.message = "No serial port to try (zarvik-cli ports lists them; --ports A,B names them).";
    } else {
        o.result = RESULT_NOT_FOUND;
        o.exitCode = EXIT_FAILED;
        o.message = "No camera answered on " + std::to_string(o.attempts.size()) + " port(s) at " + BaudSearchList() +
                    " baud" + skipped + (busyLines ? ", " + std::to_string(busyLines) + " never quiet" : "") + ".";
    }
    FinishOutcome(host, &o, start);
    return o;
}

CFindCommand::CFindCommand(CLI::App& app)
    : m_sub(app.add_subcommand("find", "try every port at every rate: the camera's port, rate and address")) {
    m_sub->add_option("--ports", m_ports, "only these ports, A,B,... (default: every port of this machine)")
        ->check([](const std::string& list) {
            return SplitPortList(list).empty() ? std::string("no port named") : std::string();
        });
    m_sub->add_flag("--all", m_options.all, "go on after the first camera: every port is tried");
    m_sub->add_flag("--echo", m_options.echo, "the adapter echoes what it sends: drop our own frames");
    m_sub->add_option("--timeout", m_timeout, "end after S seconds at most (default: the command's own bound)")
        ->check([](const std::string& text) {
            double s = 0;
            std::string why;
            return ParseSeconds(text, &s, &why) ? std::string() : why;
        });
}

bool CFindCommand::Parsed() const { return m_sub->parsed(); }

CliOutcome CFindCommand::Run(CCliHost& host, const CInterruptWatch& interrupts) {
    m_options.ports = SplitPortList(m_ports);
    double seconds = 0;
    std::string why;
    if (!m_timeout.empty() && ParseSeconds(m_timeout, &seconds, &why))
        m_options.timeoutMs = std::int64_t(seconds * 1000);
    return RunFind(host, m_options, interrupts);
}
