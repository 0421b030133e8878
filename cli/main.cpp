// zarvik-cli: the camera address engine on the command line. ports, query, modify, monitor, survey,
// demo.
#include "cli/BatchModify.h"
#include "cli/CliConsole.h"
#include "cli/CliHost.h"
#include "cli/CliOperations.h"
#include "cli/CliOutcome.h"
#include "cli/Demo.h"
#include "cli/InterruptWatch.h"
#include "cli/LinePacing.h"
#include "cli/MoveCheck.h"
#include "cli/PortList.h"
#include "cli/PortName.h"
#include "cli/Survey.h"
#include "platform/TextCodec.h"

#include "ZarvikVersion.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <functional>

namespace {

constexpr char VERSION_TEXT[] = ZARVIK_VERSION_LINE("zarvik-cli");
constexpr char DEFAULT_BAUD[] = "38400";
constexpr char BAUD_AUTO[] = "auto";
const std::vector<std::string> BAUD_CHOICES = {"9600", "19200", "38400", "57600", "115200", BAUD_AUTO};
// --baud auto tries the rates in this order: the dialog's default first, then the others upwards.
const std::vector<unsigned> AUTO_BAUD_ORDER = {38400, 9600, 19200, 57600, 115200};

struct Args {
    std::string port;
    std::string baud = DEFAULT_BAUD;
    int to = -1;
    int next = -1;
    bool verify = false;
    bool fast = false;
    bool echo = false;
    double seconds = 0;
    bool json = false;
};

void AddPortOptions(CLI::App* sub, Args* a) {
    sub->add_option("--port", a->port, "serial device (/dev/ttyUSB0, a pty, COM3)")->required();
    sub->add_option("--baud", a->baud, "9600, 19200, 38400 (default), 57600, 115200, or auto: try each")
        ->check(CLI::IsMember(BAUD_CHOICES));
    sub->add_flag("--fast", a->fast, "scan steps of (4 + 16) x 10 / baud s + 1.5 ms instead of 30 ms");
    sub->add_flag("--echo", a->echo, "the adapter echoes what it sends: drop our own frames");
}

std::string AutoBaudList() {
    std::string s;
    for (unsigned b : AUTO_BAUD_ORDER) s += (s.empty() ? "" : ", ") + std::to_string(b);
    return s;
}

// Runs op at the given rate, or at each rate of AUTO_BAUD_ORDER until one answers. The port is
// opened afresh at each rate and closed after it.
CliOutcome RunOnPort(CCliHost& host, const Args& a, const CInterruptWatch& interrupts, const char* command,
                     const std::function<CliOutcome(CCliHost&)>& op) {
    const bool autoBaud = a.baud == BAUD_AUTO;
    const std::vector<unsigned> rates =
        autoBaud ? AUTO_BAUD_ORDER : std::vector<unsigned>{unsigned(std::stoul(a.baud))};
    const PortTarget target = ResolvePort(a.port);
    CliOutcome o;
    std::vector<unsigned> tried;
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
        host.SetFastScan(a.fast ? FastStepMs(baud) : 0);
        host.SetDropEcho(a.echo);
        if (autoBaud) host.Console().Note("trying " + std::to_string(baud) + " baud");
        o = op(host);
        o.baud = baud;
        if (host.EchoSeen() && !a.echo && o.result != RESULT_ECHO) o.message += " " + EchoAdvice();
        host.Close();
        if (o.result != RESULT_NOT_FOUND) {
            if (autoBaud) host.Console().Note(std::to_string(baud) + " baud answered");
            break;
        }
        // Closing clears the loop's quit flag: a Ctrl-C that came meanwhile still ends the search.
        if (interrupts.Interrupted()) {
            o.result = RESULT_INTERRUPTED;
            o.exitCode = EXIT_FAILED;
            o.message = "Interrupted after " + std::to_string(baud) + " baud.";
            break;
        }
        if (autoBaud) host.Console().Note("no answer at " + std::to_string(baud) + " baud");
    }
    if (autoBaud) {
        o.elapsedMs = host.NowMs() - startMs;  // every rate tried
        o.baudAuto = true;
        o.baudsTried = tried;
        if (o.result == RESULT_NOT_FOUND) {
            o.message = "No camera answered at any of the five baud rates (" + AutoBaudList() + ").";
            o.baud = 0;
        }
    }
    o.port = a.port;
    return o;
}

// monitor --baud auto: a query finds the rate, then the line is watched at it.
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

int Emit(const CliOutcome& o, bool json) {
    if (json)
        std::printf("%s\n", ToJson(o).c_str());
    else
        std::fputs(ToWords(o).c_str(), stdout);
    std::fflush(stdout);
    return o.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareConsoleOutput();
    CLI::App app{"zarvik-cli: find and change the bus address of an RS485 serial camera.", "zarvik-cli"};
    app.set_version_flag("--version", VERSION_TEXT);
    app.require_subcommand(1);
    app.fallthrough();
    Args a;
    app.add_flag("--json", a.json, "print exactly one JSON object on stdout");

    CLI::App* ports = app.add_subcommand("ports", "list the serial ports of this machine");
    CLI::App* query = app.add_subcommand("query", "find the address of the camera on the line");
    AddPortOptions(query, &a);
    CLI::App* modify = app.add_subcommand("modify", "find the camera and give it a new address");
    AddPortOptions(modify, &a);
    CLI::Option* to = modify->add_option("--to", a.to, "the new address, 0..255")->check(CLI::Range(0, 255));
    modify->add_flag("--verify", a.verify, "after the reset: the new address must answer, the old be silent");
    modify->add_option("--next", a.next,
                       "batch: give each camera that appears ADDR, then ADDR+1, ..., until Ctrl-C")
        ->check(CLI::Range(0, 255))
        ->excludes(to);
    CLI::App* survey = app.add_subcommand("survey", "query every address 0..255 and list every camera");
    AddPortOptions(survey, &a);
    CLI::App* monitor = app.add_subcommand("monitor", "show received bytes and check the power-on text");
    AddPortOptions(monitor, &a);
    monitor->add_option("--seconds", a.seconds, "stop after S seconds (default: at Ctrl-C)")
        ->check(CLI::PositiveNumber);
    CLI::App* demo = app.add_subcommand("demo", "query and modify a simulated camera (Linux, macOS)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "zarvik-cli: %s (see zarvik-cli --help)\n", e.what());
        return EXIT_USAGE;
    }
    if (modify->parsed() && a.to < 0 && a.next < 0) {
        std::fprintf(stderr, "zarvik-cli: modify needs --to ADDR or --next ADDR (see zarvik-cli --help)\n");
        return EXIT_USAGE;
    }
    if (modify->parsed() && a.next >= 0 && a.baud == BAUD_AUTO) {
        // An empty bus is the normal start of a batch: nothing could tell the rate.
        std::fprintf(stderr, "zarvik-cli: --next needs the baud rate given, not auto (see zarvik-cli --help)\n");
        return EXIT_USAGE;
    }

    if (ports->parsed()) {
        CliOutcome o;
        o.command = "ports";
        std::string error;
        if (ListSerialPorts(&o.ports, &error)) {
            o.result = RESULT_LISTED;
            o.message = std::to_string(o.ports.size()) + " serial port(s).";
        } else {
            o.result = RESULT_PORT_ERROR;
            o.exitCode = EXIT_PORT_ERROR;
            o.message = error;
        }
        return Emit(o, a.json);
    }

    // Before any thread starts, so that every thread leaves Ctrl-C to the watch.
    std::atomic<CCliHost*> running{nullptr};
    CInterruptWatch interrupts([&running] {
        if (CCliHost* h = running.load()) h->Quit();
    });
    CCliConsole console(monitor->parsed() && !a.json);
    CCliHost host(&console);
    running = &host;

    CliOutcome o;
    if (demo->parsed()) {
        o = RunDemo(host, a.json);
    } else if (query->parsed()) {
        o = RunOnPort(host, a, interrupts, "query", [](CCliHost& h) { return RunQuery(h); });
    } else if (modify->parsed() && a.next >= 0) {
        const bool json = a.json;
        o = RunOnPort(host, a, interrupts, "modify", [&](CCliHost& h) {
            return RunBatch(h, a.next, a.fast ? FastStepMs(h.Baud()) : PERIOD_SCAN_MS, [&](const std::string& line) {
                console.Note(line);
                if (!json) std::printf("%s\n", line.c_str()), std::fflush(stdout);
            });
        });
    } else if (modify->parsed()) {
        o = RunOnPort(host, a, interrupts, "modify", [&](CCliHost& h) {
            return a.verify ? RunModifyVerified(h, a.to) : RunModify(h, a.to);
        });
    } else if (survey->parsed()) {
        o = RunOnPort(host, a, interrupts, "survey",
                      [&](CCliHost& h) { return RunSurvey(h, a.fast ? FastStepMs(h.Baud()) : PERIOD_SCAN_MS); });
    } else {
        o = RunOnPort(host, a, interrupts, "monitor", [&](CCliHost& h) {
            return a.baud == BAUD_AUTO ? MonitorAfterProbe(h, a.seconds) : RunMonitor(h, a.seconds);
        });
    }
    running = nullptr;
    console.Finish();
    return Emit(o, a.json);
}
