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
#include "cli/PortRun.h"
#include "cli/Survey.h"
#include "platform/TextCodec.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <functional>

namespace {

constexpr char VERSION_TEXT[] = "zarvik-cli 1.0.0.1";
const std::vector<std::string> BAUD_CHOICES = {"9600", "19200", "38400", "57600", "115200", BAUD_AUTO};

struct Args : PortArgs {
    int to = -1;
    int next = -1;
    bool verify = false;
    bool force = false;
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
    modify->add_flag("--force", a.force, "write the new address even where another camera answers at it");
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
            return RunModifyTo(h, a.to, a.verify, a.force);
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
