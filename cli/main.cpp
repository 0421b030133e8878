// zarvik-cli: the camera address engine on the command line. ports, query, modify, monitor, demo.
#include "cli/CliConsole.h"
#include "cli/CliHost.h"
#include "cli/CliOperations.h"
#include "cli/CliOutcome.h"
#include "cli/Demo.h"
#include "cli/InterruptWatch.h"
#include "cli/PortList.h"
#include "cli/PortName.h"
#include "platform/TextCodec.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>

namespace {

constexpr char VERSION_TEXT[] = "zarvik-cli 1.0.0.1";
constexpr unsigned DEFAULT_BAUD = 38400;
const std::vector<unsigned> BAUD_RATES = {9600, 19200, 38400, 57600, 115200};

struct Args {
    std::string port;
    unsigned baud = DEFAULT_BAUD;
    int to = -1;
    double seconds = 0;
    bool json = false;
};

void AddPortOptions(CLI::App* sub, Args* a) {
    sub->add_option("--port", a->port, "serial device (/dev/ttyUSB0, a pty, COM3)")->required();
    sub->add_option("--baud", a->baud, "9600, 19200, 38400 (default), 57600 or 115200")
        ->check(CLI::IsMember(BAUD_RATES));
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
    modify->add_option("--to", a.to, "the new address, 0..255")->required()->check(CLI::Range(0, 255));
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
    } else {
        const PortTarget target = ResolvePort(a.port);
        std::string error;
        if (!host.Open(target.device, target.portnr, a.baud, &error)) {
            o.command = query->parsed() ? "query" : modify->parsed() ? "modify" : "monitor";
            o.result = RESULT_PORT_ERROR;
            o.exitCode = EXIT_PORT_ERROR;
            o.message = error;
            for (const std::string& e : host.PortErrors()) o.portErrors.push_back(Cp936ToUtf8(e));
        } else if (query->parsed()) {
            o = RunQuery(host);
        } else if (modify->parsed()) {
            o = RunModify(host, a.to);
        } else {
            o = RunMonitor(host, a.seconds);
        }
        host.Close();
        o.port = a.port;
        o.baud = a.baud;
    }
    running = nullptr;
    console.Finish();
    return Emit(o, a.json);
}
