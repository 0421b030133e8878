// zarvik-cli: the camera address engine on the command line. ports, query, modify, monitor, survey,
// demo.
#include "cli/ArgChecks.h"
#include "cli/BatchModify.h"
#include "cli/CliConsole.h"
#include "cli/CliHost.h"
#include "cli/CliOperations.h"
#include "cli/CliOutcome.h"
#include "cli/Demo.h"
#include "cli/ExitStatus.h"
#include "cli/Find.h"
#include "cli/InterruptWatch.h"
#include "cli/LatencyTimer.h"
#include "cli/LinePacing.h"
#include "cli/MoveCheck.h"
#include "cli/PortList.h"
#include "cli/PortName.h"
#include "cli/PortRun.h"
#include "cli/Survey.h"
#include "platform/CommandLineParse.h"
#include "platform/TextCodec.h"
#include "protocol/BaudRates.h"

#include "ZarvikVersion.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>

namespace {

constexpr char VERSION_TEXT[] = ZARVIK_VERSION_LINE("zarvik-cli");
// The five rates in the dialog's order, and auto.
std::vector<std::string> BaudChoices() {
    std::vector<std::string> choices;
    for (unsigned b : BAUD_RATES) choices.push_back(std::to_string(b));
    choices.push_back(BAUD_AUTO);
    return choices;
}

// "9600, 19200, 38400 (default), 57600, 115200, or auto: try each".
std::string BaudHelp() {
    std::string s;
    for (unsigned b : BAUD_RATES) s += std::to_string(b) + (b == BAUD_DEFAULT ? " (default)" : "") + ", ";
    return s + "or auto: try each";
}

struct Args : PortArgs {
    int to = -1;
    int next = -1;
    bool verify = false;
    bool force = false;
    double seconds = 0;
    bool json = false;
    // As typed: checked by the command line's own parsers after the parse.
    std::string toText, nextText, secondsText;
};

int UsageError(const std::string& what) {
    std::fprintf(stderr, "zarvik-cli: %s (see zarvik-cli --help)\n", what.c_str());
    return EXIT_USAGE;
}

// The values CLI11 takes as text, each checked by its own parser. EXIT_OK when all hold.
int CheckValues(Args* a, const CLI::Option* to, const CLI::Option* next, const CLI::Option* seconds, bool portCommand) {
    std::string why;
    if (to->count() && !ParseAddress(a->toText, &a->to, &why)) return UsageError("--to " + why);
    if (next->count() && !ParseAddress(a->nextText, &a->next, &why)) return UsageError("--next " + why);
    if (seconds->count() && !ParseSeconds(a->secondsText, &a->seconds, &why)) return UsageError("--seconds " + why);
    if (portCommand && !CheckPortArgument(a->port, &why)) return UsageError(why);
    return EXIT_OK;
}

void AddPortOptions(CLI::App* sub, Args* a) {
    sub->add_option("--port", a->port, "serial device (/dev/ttyUSB0, a pty, COM3)")->required();
    sub->add_option("--baud", a->baud, BaudHelp())->check(CLI::IsMember(BaudChoices()));
    sub->add_flag("--fast", a->fast, "scan steps of (4 + 16) x 10 / baud s + 1.5 ms instead of 30 ms");
    sub->add_flag("--echo", a->echo, "the adapter echoes what it sends: drop our own frames");
}

// The result on stdout; in words a port error goes to stderr alone, as every error does. A result
// that stdout cannot take is said on stderr.
void Emit(const CliOutcome& o, bool json, CCliConsole& console) {
    if (!json && o.result == RESULT_PORT_ERROR) {
        std::fprintf(stderr, "zarvik-cli: %s\n", o.message.c_str());
        return;
    }
    if (!json && o.result == RESULT_PORT_LOST) {
        // What was found until the port went away is said with the error, and no rate follows it.
        CliOutcome words = o;
        words.baud = 0;
        words.baudAuto = false;
        std::fprintf(stderr, "zarvik-cli: %s", ToWords(words).c_str());
        return;
    }
    console.Out(json ? ToJson(o) + "\n" : ToWords(o));
    if (console.OutputFailed())
        std::fprintf(stderr, "zarvik-cli: the result could not be written to stdout: %s\n",
                     console.OutputError().c_str());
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
    CLI::Option* to =
        modify->add_option("--to", a.toText, "the new address: 0..255, leading zeros allowed, or 0x00..0xFF");
    modify->add_flag("--verify", a.verify, "after the reset: the new address must answer, the old be silent");
    modify->add_flag("--force", a.force, "write the new address even where another camera answers at it");
    CLI::Option* next = modify
                            ->add_option("--next", a.nextText,
                                         "batch: give each camera that appears ADDR, then ADDR+1, ..., until Ctrl-C")
                            ->excludes(to);
    CLI::App* survey = app.add_subcommand("survey", "query every address 0..255 and list every camera");
    AddPortOptions(survey, &a);
    CLI::App* monitor = app.add_subcommand("monitor", "show received bytes and check the power-on text");
    AddPortOptions(monitor, &a);
    CLI::Option* seconds =
        monitor->add_option("--seconds", a.secondsText, "stop after S seconds, at most 604800 (default: at Ctrl-C)");
    CLI::App* demo = app.add_subcommand("demo", "query and modify a simulated camera (Linux, macOS)");
    CFindCommand find(app);

    const int parsed = ParseCommandLine(app, argc, argv, [](const char* what) { return UsageError(what); });
    if (parsed != COMMAND_LINE_PARSED) return parsed;
    const bool portCommand = query->parsed() || modify->parsed() || survey->parsed() || monitor->parsed();
    if (const int bad = CheckValues(&a, to, next, seconds, portCommand)) return bad;
    if (modify->parsed() && a.to < 0 && a.next < 0) return UsageError("modify needs --to ADDR or --next ADDR");
    // An empty bus is the normal start of a batch: nothing could tell the rate.
    if (modify->parsed() && a.next >= 0 && a.baud == BAUD_AUTO)
        return UsageError("--next needs the baud rate given, not auto");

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
        CCliConsole console(false);
        Emit(o, a.json, console);
        return ExitStatusOf(o, false, console.OutputFailed());
    }

    // Before any thread starts, so that every thread leaves Ctrl-C to the watch.
    // The host that an interrupt or a broken stdout asks to quit; the lock keeps it alive while it is
    // asked (the interrupt watch runs on a thread of its own).
    std::mutex runningLock;
    CCliHost* running = nullptr;
    const auto quitRunning = [&runningLock, &running] {
        std::lock_guard<std::mutex> hold(runningLock);
        if (running != nullptr) running->Quit();
    };
    CInterruptWatch interrupts(quitRunning);
    CCliConsole console(monitor->parsed() && !a.json);
    CCliHost host(&console);
    {
        std::lock_guard<std::mutex> hold(runningLock);
        running = &host;
    }
    // A stdout that fails ends the command as Ctrl-C does: the port is closed, the result kept.
    console.OnOutputBroken(quitRunning);

    CliOutcome o;
    if (find.Parsed()) {
        o = find.Run(host, interrupts);
    } else if (demo->parsed()) {
        o = RunDemo(host, a.json);
    } else if (query->parsed()) {
        o = RunOnPort(host, a, interrupts, "query", [](CCliHost& h) { return RunQuery(h); });
    } else if (modify->parsed() && a.next >= 0) {
        const bool json = a.json;
        o = RunOnPort(host, a, interrupts, "modify", [&](CCliHost& h) {
            const unsigned stepMs = a.fast ? FastStepOnPortMs(h, a.port, h.Baud()) : PERIOD_SCAN_MS;
            return RunBatch(h, a.next, stepMs, [&](const std::string& line) {
                console.Note(line);
                if (!json) console.Out(line + "\n");
            });
        });
    } else if (modify->parsed()) {
        o = RunOnPort(host, a, interrupts, "modify",
                      [&](CCliHost& h) { return RunModifyTo(h, a.to, a.verify, a.force); });
    } else if (survey->parsed()) {
        o = RunOnPort(host, a, interrupts, "survey", [&](CCliHost& h) {
            return RunSurvey(h, a.fast ? FastStepOnPortMs(h, a.port, h.Baud()) : PERIOD_SCAN_MS);
        });
    } else {
        o = RunOnPort(host, a, interrupts, "monitor", [&](CCliHost& h) {
            return a.baud == BAUD_AUTO ? MonitorAfterProbe(h, a.seconds) : RunMonitor(h, a.seconds);
        });
    }
    {
        std::lock_guard<std::mutex> hold(runningLock);
        running = nullptr;
    }
    console.Finish();
    Emit(o, a.json, console);
    return ExitStatusOf(o, interrupts.Interrupted(), console.OutputFailed());
}
