// zarvik-cli: the camera address engine on the command line. ports, query, modify, monitor, survey,
// find, demo, help.
#include "cli/bus/LinePacing.h"
#include "cli/commands/BatchModify.h"
#include "cli/commands/CliOperations.h"
#include "cli/commands/Demo.h"
#include "cli/commands/Find.h"
#include "cli/commands/ModifyPlan.h"
#include "cli/commands/PortRun.h"
#include "cli/commands/Survey.h"
#include "cli/host/ArgChecks.h"
#include "cli/host/CliConsole.h"
#include "cli/host/CliDefaults.h"
#include "cli/host/CliHost.h"
#include "cli/host/CliOutcome.h"
#include "cli/host/CliWords.h"
#include "cli/host/ExitStatus.h"
#include "cli/host/InterruptWatch.h"
#include "cli/ports/PortList.h"
#include "cli/ports/PortName.h"
#include "cli/scan/LatencyTimer.h"
#include "platform/TextCodec.h"
#include "protocol/BaudRates.h"

#include "ZarvikVersion.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace {

constexpr char VERSION_TEXT[] = ZARVIK_VERSION_LINE("zarvik-cli");
constexpr char PROGRAM[] = "zarvik-cli";
// How long a write to stdout may still wait for its reader after the end of --seconds.
constexpr int OUTPUT_GRACE_MS = 500;

// The five rates in the dialog's order, and auto.
std::vector<std::string> BaudChoices() {
    std::vector<std::string> choices;
    for (unsigned b : BAUD_RATES) choices.push_back(std::to_string(b));
    choices.push_back(BAUD_AUTO);
    return choices;
}

std::string JoinWords(const std::vector<std::string>& words, const char* gap) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : gap) + w;
    return s;
}

// "9600, 19200, 38400 (default), 57600, 115200, or auto: try each".
std::string BaudHelp() {
    std::string s;
    for (unsigned b : BAUD_RATES) s += std::to_string(b) + (b == BAUD_DEFAULT ? " (default)" : "") + ", ";
    return s + "or auto: try each";
}

// The synopsis names every command, so that a reader of the first line knows them all.
class CUsageFormatter : public CLI::Formatter {
public:
    explicit CUsageFormatter(std::string commands) : m_commands(std::move(commands)) {}
    std::string make_usage(const CLI::App* app, std::string name) const override {
        if (app->get_parent() != nullptr) return CLI::Formatter::make_usage(app, std::move(name));
        return "Usage: " + std::string(PROGRAM) + " [OPTIONS] {" + m_commands + "} ...\n";
    }

private:
    std::string m_commands;
};

struct Args : PortArgs {
    int to = -1;
    int next = -1;
    bool verify = false;
    bool force = false;
    double seconds = 0;
    double turnaroundMs = -1;  // survey --fast: the default allowance
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    std::string lang;
    std::string helpTopic;
    // As typed: checked by the command line's own parsers after the parse.
    std::string portFlag, portPositional, baudText;
    bool portFlagGiven = false;  // also an empty --port, which is refused as such
    std::string toText, nextText, secondsText;
    std::string timeoutText;  // --timeout S of every command on a port
};

// The options every command on a port takes.
void AddPortOptions(CLI::App* sub, Args* a) {
    sub->add_option("PORT", a->portPositional, "serial device (/dev/ttyUSB0, a pty, COM3); the same as --port");
    sub->add_option("-p,--port", a->portFlag,
                    "serial device (default: $ZARVIK_PORT, else port in ~/.config/zarvik/config)")
        ->each([a](const std::string&) { a->portFlagGiven = true; });
    sub->add_option("-b,--baud", a->baudText, BaudHelp())->type_name("{" + JoinWords(BaudChoices(), ",") + "}");
    sub->add_flag("--fast", a->fast,
                  "scan steps of (4 + 16) x 10 / baud s + 1.5 ms instead of 30 ms (survey: paced by the wire)");
    sub->add_flag("--echo", a->echo, "the adapter echoes what it sends: drop our own frames");
    sub->add_option("--timeout", a->timeoutText, "end after S seconds at most (default: the command's own bound)");
}

// Was --json asked for, even on a command line that does not parse: its error is one object too.
bool JsonAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i];
        if (s == "--") break;
        if (s == "--json" || s == "-j") return true;
        // A cluster of short flags ("-jq").
        if (s.size() > 2 && s[0] == '-' && s[1] != '-' && s.find_first_not_of("jqvV", 1) == std::string::npos &&
            s.find('j') != std::string::npos)
            return true;
    }
    return false;
}

class CUsage {
public:
    CUsage(bool json) : m_json(json) {}
    void SetJson(bool json) { m_json = json; }
    void SetCommand(const std::string& command) { m_command = command; }
    // Says what is wrong (stderr; and under --json one object on stdout) and gives the exit code.
    int Error(const std::string& what) const {
        const std::string help = m_command.empty() ? "zarvik-cli help" : "zarvik-cli help " + m_command;
        std::fprintf(stderr, "zarvik-cli: %s (see %s)\n", what.c_str(), help.c_str());
        if (m_json) {
            CliOutcome o;
            o.command = m_command;
            o.result = RESULT_USAGE_ERROR;
            o.exitCode = EXIT_USAGE;
            o.message = what;
            std::string error;
            std::size_t written = 0;
            const std::string line = ToJson(o) + "\n";
            WriteStdout(line.data(), line.size(), nullptr, &written, &error);
        }
        return EXIT_USAGE;
    }

private:
    bool m_json;
    std::string m_command;
};

// Every option name of a command and of the program, for "did you mean".
std::vector<std::string> OptionNames(const CLI::App* app) {
    std::vector<std::string> names;
    for (const CLI::App* a = app; a != nullptr; a = a->get_parent())
        for (const CLI::Option* opt : a->get_options()) {
            for (const std::string& l : opt->get_lnames()) names.push_back("--" + l);
            for (const std::string& s : opt->get_snames()) names.push_back("-" + s);
        }
    return names;
}

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& words) {
    const std::string nearest = NearestWord(typed, words);
    return nearest.empty() ? "" : "; did you mean '" + nearest + "'?";
}

// What the parse left over, in words: an unknown command or option, or an argument too many.
std::string LeftOverWords(const CLI::App& app, const CLI::App* command, const std::vector<std::string>& commands,
                          const std::string& extra) {
    if (extra.size() > 1 && extra[0] == '-') {
        const std::string name = extra.substr(0, extra.find('='));
        const CLI::App* where = command != nullptr ? command : &app;
        return "unknown option '" + name + "'" + (command ? " for " + command->get_name() : std::string()) +
               DidYouMean(name, OptionNames(where));
    }
    if (command == nullptr) return "unknown command '" + extra + "'" + DidYouMean(extra, commands);
    return "unexpected argument '" + extra + "' for " + command->get_name();
}

// A value from the command line, else from the defaults: the value and the name of its source.
struct Chosen {
    std::string value;
    std::string source;  // "--port", "ZARVIK_PORT", "FILE: port"; "" for the built-in default
};

Chosen Choose(const std::string& flagValue, const char* flag, const DefaultValue& fallback, const char* key) {
    if (!flagValue.empty()) return {flagValue, flag};
    if (fallback.Given())
        return {fallback.value,
                fallback.source.find('/') != std::string::npos ? fallback.source + ": " + key : fallback.source};
    return {"", ""};
}

// The values CLI11 takes as text, each checked by its own parser, and the port and rate from their
// sources. EXIT_OK when all hold.
int CheckValues(Args* a, const CLI::App* command, bool portCommand, const CliDefaults& defaults, const CUsage& usage) {
    std::string why;
    if (!a->toText.empty() && !ParseAddress(a->toText, &a->to, &why)) return usage.Error("--to " + why);
    if (!a->nextText.empty() && !ParseAddress(a->nextText, &a->next, &why)) return usage.Error("--next " + why);
    if (!a->secondsText.empty() && !ParseSeconds(a->secondsText, &a->seconds, &why))
        return usage.Error("--seconds " + why);
    if (!a->timeoutText.empty()) {
        double timeoutS = 0;
        if (!ParseSeconds(a->timeoutText, &timeoutS, &why)) return usage.Error("--timeout " + why);
        a->timeoutMs = std::int64_t(timeoutS * 1000);
    }
    if (!portCommand) return EXIT_OK;

    if (!a->portFlag.empty() && !a->portPositional.empty() && a->portFlag != a->portPositional)
        return usage.Error("two ports given: " + a->portPositional + " and --port " + a->portFlag);
    const Chosen port = a->portFlagGiven ? Chosen{a->portFlag, "--port"}
                                         : Choose(a->portPositional, "port", defaults.port, CONFIG_KEY_PORT);
    if (port.source.empty())
        return usage.Error(command->get_name() + " needs a port: zarvik-cli " + command->get_name() +
                           " /dev/ttyUSB0 (or --port, ZARVIK_PORT, or port = \"...\" in ~/.config/zarvik/config)");
    if (!CheckPortArgument(port.value, &why, port.source.c_str())) return usage.Error(why);
    a->port = port.value;

    const Chosen baud = Choose(a->baudText, "--baud", defaults.baud, CONFIG_KEY_BAUD);
    if (!baud.source.empty()) {
        const std::vector<std::string> choices = BaudChoices();
        if (std::find(choices.begin(), choices.end(), baud.value) == choices.end())
            return usage.Error(baud.source + " " + baud.value + ": not a rate of the camera; one of " +
                               JoinWords(choices, ", "));
        a->baud = baud.value;
    }
    return EXIT_OK;
}

// The result on stdout; in words a port error goes to stderr alone, as every error does. A result
// that stdout cannot take is said on stderr, with how much output was lost.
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
        std::fprintf(stderr,
                     "zarvik-cli: the result could not be written to stdout: %s (%llu byte(s) of output were "
                     "not written, the result among them): %s\n",
                     console.OutputError().c_str(), (unsigned long long)console.UnwrittenBytes(), o.message.c_str());
}

// How the process ends: its exit code, and the signal to die by (0: none).
struct Ending {
    int exitCode;
    int signal;
};

Ending Run(int argc, char** argv) {
    CUsage usage(JsonAsked(argc, argv));
    CLI::App app{"zarvik-cli: find and change the bus address of an RS485 serial camera.", PROGRAM};
    app.set_version_flag("-V,--version", VERSION_TEXT);
    app.allow_extras();
    app.fallthrough();
    Args a;
    app.add_flag("-j,--json", a.json, "print exactly one JSON object on stdout, whatever the outcome");
    app.add_flag("-q,--quiet", a.quiet, "only errors on stderr: no status lines");
    app.add_flag("-v,--verbose", a.verbose, "also every frame sent and received, with its time, on stderr");
    app.add_option("--lang", a.lang, "the language of the status lines (default: the locale's)")->type_name("{en,zh}");

    CLI::App* ports = app.add_subcommand("ports", "list the serial ports of this machine");
    CLI::App* query = app.add_subcommand("query", "find the address of the camera on the line");
    AddPortOptions(query, &a);
    CLI::App* modify = app.add_subcommand("modify", "find the camera and give it a new address");
    AddPortOptions(modify, &a);
    modify->add_option("--to", a.toText, "the new address: 0..255, leading zeros allowed, or 0x00..0xFF");
    modify->add_flag("--verify", a.verify, "after the reset: the new address must answer, the old be silent");
    modify->add_flag("--force", a.force, "write the new address even where another camera answers at it");
    modify->add_option("--next", a.nextText,
                       "batch: give each camera that appears ADDR, then ADDR+1, ..., until Ctrl-C");
    CLI::App* survey = app.add_subcommand("survey", "query every address 0..255 and list every camera");
    AddPortOptions(survey, &a);
    survey
        ->add_option("--turnaround", a.turnaroundMs,
                     "with --fast: how long a camera may take to begin its reply, in ms (default: 12 byte times, "
                     "1 to 4 ms)")
        ->check(CLI::Range(0.0, TURNAROUND_MAX_MS));
    CLI::App* monitor = app.add_subcommand("monitor", "show received bytes and check the power-on text");
    AddPortOptions(monitor, &a);
    monitor->add_option("--seconds", a.secondsText,
                        "stop after S seconds, at most 604800 (default: at Ctrl-C); bounds --baud auto too");
    CFindCommand find(app);
    CLI::App* demo = app.add_subcommand("demo", "query and modify a simulated camera (Linux, macOS)");
    CLI::App* help = app.add_subcommand("help", "the help of zarvik-cli, or of one command: help COMMAND");
    help->add_option("COMMAND", a.helpTopic, "the command");

    std::vector<std::string> commands;
    for (const CLI::App* sub : app.get_subcommands({})) commands.push_back(sub->get_name());
    app.formatter(std::make_shared<CUsageFormatter>(JoinWords(commands, ",")));

    // "help COMMAND" is answered before the parse: to the parser a command's name there would start
    // that command.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--lang") {
            ++i;
            continue;
        }
        if (word.empty() || word[0] == '-') continue;
        if (word != "help") break;
        const std::string topic = i + 1 < argc ? argv[i + 1] : "";
        if (topic == "-h" || topic == "--help") break;  // the help of help, below
        if (topic.empty()) {
            std::fputs(app.help().c_str(), stdout);
            return {EXIT_OK, 0};
        }
        if (std::find(commands.begin(), commands.end(), topic) == commands.end())
            return {usage.Error("unknown command '" + topic + "'" + DidYouMean(topic, commands)), 0};
        std::fputs(app.get_subcommand(topic)->help(PROGRAM).c_str(), stdout);
        return {EXIT_OK, 0};
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return {app.exit(e), 0};
    } catch (const CLI::CallForVersion& e) {
        return {app.exit(e), 0};
    } catch (const CLI::ParseError& e) {
        for (const CLI::App* sub : app.get_subcommands({}))
            if (sub->parsed()) usage.SetCommand(sub->get_name());
        return {usage.Error(e.what()), 0};
    }
    CLI::App* command = nullptr;
    for (CLI::App* sub : app.get_subcommands({}))
        if (sub->parsed()) command = sub;
    if (command != nullptr) usage.SetCommand(command->get_name());
    usage.SetJson(a.json || JsonAsked(argc, argv));

    const std::vector<std::string> extras = app.remaining(true);
    if (!extras.empty()) return {usage.Error(LeftOverWords(app, command, commands, extras.front())), 0};
    if (command == nullptr) return {usage.Error("a command is needed: " + JoinWords(commands, ", ")), 0};
    if (command == help) {  // "zarvik-cli -q help": the words before it were options
        std::fputs(app.help().c_str(), stdout);
        return {EXIT_OK, 0};
    }

    if (a.quiet && a.verbose) return {usage.Error("--quiet and --verbose exclude each other"), 0};
    CliLanguage language = UserLanguage();
    if (!a.lang.empty() && !ParseLanguage(a.lang, &language))
        return {usage.Error("--lang " + a.lang + ": en or zh"), 0};
    const CliVerbosity verbosity = a.quiet     ? CliVerbosity::Quiet
                                   : a.verbose ? CliVerbosity::Verbose
                                               : CliVerbosity::Normal;

    const bool portCommand = command == query || command == modify || command == survey || command == monitor;
    CliDefaults defaults;
    std::string why;
    if (portCommand && !LoadDefaults([](const char* name) { return std::getenv(name); }, &defaults, &why))
        return {usage.Error(why), 0};
    if (const int bad = CheckValues(&a, command, portCommand, defaults, usage)) return {bad, 0};
    if (command == modify && a.to < 0 && a.next < 0) return {usage.Error("modify needs --to ADDR or --next ADDR"), 0};
    if (a.to >= 0 && a.next >= 0) return {usage.Error("--to and --next exclude each other"), 0};
    // An empty bus is the normal start of a batch: nothing could tell the rate.
    if (command == modify && a.next >= 0 && a.baud == BAUD_AUTO)
        return {usage.Error("--next needs the baud rate given, not auto"), 0};
    if (find.Parsed())
        for (const std::string& port : find.Ports())
            if (!CheckPortArgument(port, &why, "--ports")) return {usage.Error(why), 0};

    if (command == ports) {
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
        CCliConsole console(false, language, verbosity);
        Emit(o, a.json, console);
        return {ExitStatusOf(o, false, console.OutputFailed()), 0};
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
    CCliConsole console(command == monitor && !a.json, language, verbosity);
    CCliHost host(&console);
    {
        std::lock_guard<std::mutex> hold(runningLock);
        running = &host;
    }
    // A stdout that fails ends the command as Ctrl-C does: the port is closed, the result kept.
    console.OnOutputBroken(quitRunning);
    // --timeout bounds a monitor as --seconds does, the rate search of --baud auto included.
    if (command == monitor && a.timeoutMs >= 0 && (a.seconds <= 0 || a.seconds * 1000 > double(a.timeoutMs)))
        a.seconds = double(a.timeoutMs) / 1000.0;
    // A reader that stops reading holds a write only until a signal or the end of --seconds.
    const auto started = std::chrono::steady_clock::now();
    const bool bounded = command == monitor && a.seconds > 0;
    const auto writeLimit =
        started + std::chrono::milliseconds(std::int64_t(a.seconds * 1000) + (bounded ? OUTPUT_GRACE_MS : 0));
    console.GiveUpWritingWhen([&interrupts, bounded, writeLimit] {
        return interrupts.Interrupted() || (bounded && std::chrono::steady_clock::now() >= writeLimit);
    });
    if (bounded) a.untilMs = host.NowMs() + std::int64_t(a.seconds * 1000);

    CliOutcome o;
    if (find.Parsed()) {
        o = find.Run(host, interrupts);
    } else if (command == demo) {
        o = RunDemo(host, a.json);
    } else if (command == query) {
        o = RunOnPort(host, a, interrupts, "query", [](CCliHost& h) { return RunQuery(h); });
    } else if (command == modify && a.next >= 0) {
        const bool json = a.json;
        a.runsUntilStopped = true;
        o = RunOnPort(host, a, interrupts, "modify", [&](CCliHost& h) {
            const unsigned stepMs = a.fast ? FastStepOnPortMs(h, a.port, h.Baud()) : PERIOD_SCAN_MS;
            return RunBatch(h, a.next, stepMs, [&](const std::string& line) {
                console.Note(line);
                if (!json) console.Out(line + "\n");
            });
        });
    } else if (command == modify) {
        o = RunOnPort(host, a, interrupts, "modify",
                      [&](CCliHost& h) { return RunModifyTo(h, a.to, a.verify, a.force); });
    } else if (command == survey) {
        o = RunOnPort(host, a, interrupts, "survey", [&](CCliHost& h) {
            if (!a.fast) return RunSurvey(h, PERIOD_SCAN_MS);
            return RunSurvey(h, WireStepOnPort(h, a.port, h.Baud(), a.turnaroundMs));
        });
    } else {
        a.runsUntilStopped = true;
        o = RunOnPort(host, a, interrupts, "monitor", [&](CCliHost& h) {
            return a.baud == BAUD_AUTO ? MonitorAfterProbe(h, a.untilMs) : RunMonitor(h, a.seconds);
        });
        if (interrupts.Interrupted() && o.result == RESULT_MONITORED) {
            o.result = RESULT_INTERRUPTED;
            o.exitCode = EXIT_FAILED;
            o.message = "Interrupted after " + std::to_string(o.elapsedMs / 1000) + " s of monitoring. " + o.message;
        }
    }
    {
        std::lock_guard<std::mutex> hold(runningLock);
        running = nullptr;
    }
    console.Finish();
    Emit(o, a.json, console);
    return {ExitStatusOf(o, interrupts.Interrupted(), console.OutputFailed()), interrupts.Signal()};
}

}  // namespace

int main(int argc, char** argv) {
    PrepareConsoleOutput();
    const Ending end = Run(argc, argv);
    // The clean-up is done and the result said: a signal that ended the command ends the process.
    std::fflush(stdout);
    RaiseAgain(end.signal);
    return end.exitCode;
}
