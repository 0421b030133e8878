// zarvik-cli as its users take it beside their other tools: status lines in their language, quiet and
// verbose, parse errors that help, the port given positionally or by the environment or a file, names
// that are paths, a reader that stops reading, monitor --baud auto within --seconds, JSON for every
// outcome. Against camsim over pseudo-terminals, each process with the environment it is given.
#include "CliRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

// Upper bound in ms for runs that set no limit of their own. Tests that care about speed compare
// elapsedMs with a much tighter figure, so raising this does not loosen them.
constexpr int CLI_LIMIT_MS = 60000;

// An empty part is found in any text, so an expectation left as "" would check nothing. The table
// of port sources therefore has empty strings only in rows that exit 0, where stdout is matched
// against a fixed text instead.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// zarvik-cli in a clean environment: no locale, no ZARVIK_* and no configuration unless given.
std::vector<std::string> CliIn(const std::vector<std::string>& env, const std::vector<std::string>& args) {
    // env -i drops everything inherited from the shell that runs the tests, so a developer's own
    // locale, ZARVIK_PORT or configuration file cannot change a result. HOME points at a folder
    // that does not exist, so no configuration is found under it.
    std::vector<std::string> v = {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=/nonexistent"};
    // The caller's settings must stand between the defaults and the program path. env applies
    // assignments from left to right, so a HOME given here replaces the one above, and it takes
    // the first word without an equals sign as the command to run.
    v.insert(v.end(), env.begin(), env.end());
    v.push_back(ZARVIK_CLI_PATH);
    v.insert(v.end(), args.begin(), args.end());
    return v;
}

ProcessResult RunIn(const std::vector<std::string>& env, const std::vector<std::string>& args,
                    int limitMs = CLI_LIMIT_MS) {
    return RunProcess(CliIn(env, args), limitMs);
}

std::string Both(const ProcessResult& r) { return "stdout: " + r.out + "\nstderr: " + r.err; }

// A folder of the test's own, removed at the end.
class CScratch {
public:
    CScratch() {
        // mkdtemp writes the name it chose over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/zarvik-habits.XXXXXX";
        m_path = ::mkdtemp(name) ? name : "";
    }
    ~CScratch() {
        // With an error_code, remove_all reports failure instead of throwing. An exception leaving
        // a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }
    void Write(const std::string& file, const std::string& text) const {
        // A file such as "xdg/zarvik/config" needs two folders that do not exist yet;
        // create_directories makes both and accepts those already there.
        fs::create_directories(fs::path(m_path + "/" + file).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test can start a process that reads the file.
        std::ofstream(m_path + "/" + file) << text;
    }

private:
    std::string m_path;
};

// Each row runs the same query and checks both languages, one for presence and the other for
// absence, so output that mixes the two fails as well.
TEST(CliHabits, StatusLinesAreInTheLocalesLanguageOrAsLangSays) {
    // Address 0 is the first one asked, so each of these queries is answered at once.
    CCamsim cam({"--address", "0"});
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> flags;
        bool chinese;
    };
    // No locale at all counts as English. LC_ALL outranks LANG, and --lang outranks the locale in
    // both directions, which takes one row each way.
    const Case cases[] = {
        {{"LANG=C"}, {}, false},
        {{}, {}, false},
        {{"LANG=zh_CN.UTF-8"}, {}, true},
        {{"LANG=en_US.UTF-8", "LC_ALL=zh_CN.UTF-8"}, {}, true},
        {{"LANG=C"}, {"--lang", "zh"}, true},
        {{"LANG=zh_CN.UTF-8"}, {"--lang", "en"}, false},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = k.flags;
        args.insert(args.end(), {"query", cam.Path()});
        const ProcessResult r = RunIn(k.env, args);
        const std::string where = (k.env.empty() ? std::string("no locale") : k.env.back()) + " " +
                                  (k.flags.empty() ? "" : k.flags.back()) + "\n" + Both(r);
        EXPECT_EQ(r.exitCode, 0) << where;
        // Up to C++17 a u8 literal is an array of plain char and converts to std::string. In C++20
        // it becomes char8_t, and these two lines would no longer compile.
        EXPECT_EQ(Has(r.err, u8"正在查询..."), k.chinese) << where;
        EXPECT_EQ(Has(r.err, u8"查询成功"), k.chinese) << where;
        EXPECT_EQ(Has(r.err, "querying addresses 0..255"), !k.chinese) << where;
        EXPECT_EQ(Has(r.err, "a camera answered"), !k.chinese) << where;
    }
    const ProcessResult bad = RunIn({}, {"--lang", "fr", "query", cam.Path()});
    EXPECT_EQ(bad.exitCode, 2) << Both(bad);
    EXPECT_TRUE(Has(bad.err, "--lang fr")) << bad.err;
}

TEST(CliHabits, QuietLeavesOnlyErrorsAndVerboseShowsEveryFrameWithItsTime) {
    // At address 1 the camera leaves the query for 0 unanswered, so the verbose run has two sent
    // frames to show before the reply.
    CCamsim cam({"--address", "1"});
    const ProcessResult quiet = RunIn({}, {"-q", "query", cam.Path()});
    EXPECT_EQ(quiet.exitCode, 0) << Both(quiet);
    EXPECT_EQ(quiet.err, "") << "nothing but errors on stderr";
    EXPECT_TRUE(Has(quiet.out, "Camera found at address 001")) << quiet.out;
    // A port that cannot be opened exits with 3, apart from the 2 of a usage error, and -q must
    // not hide the reason.
    const ProcessResult quietError = RunIn({}, {"--quiet", "query", "/nonexistent/ttyUSB9"});
    EXPECT_EQ(quietError.exitCode, 3);
    EXPECT_TRUE(Has(quietError.err, "cannot open the port /nonexistent/ttyUSB9")) << "errors stay: " << quietError.err;

    const ProcessResult verbose = RunIn({}, {"-v", "query", cam.Path()});
    EXPECT_EQ(verbose.exitCode, 0) << Both(verbose);
    // Matches a line like "[   0.012] TX 56 00 11 00": padded seconds with exactly three decimals,
    // then the frame, whose second byte is the address asked. The closing newline in the pattern
    // means nothing may follow the frame.
    EXPECT_TRUE(std::regex_search(verbose.err, std::regex(R"(\[ *\d+\.\d{3}\] TX 56 00 11 00\n)"))) << verbose.err;
    EXPECT_TRUE(std::regex_search(verbose.err, std::regex(R"(\[ *\d+\.\d{3}\] TX 56 01 11 00\n)"))) << verbose.err;
    // Only the first byte of the reply is fixed here; the others just have to be upper-case hex.
    EXPECT_TRUE(std::regex_search(verbose.err, std::regex(R"(\[ *\d+\.\d{3}\] RX 76[ 0-9A-F]*\n)"))) << verbose.err;
    EXPECT_TRUE(Has(verbose.err, "a camera answered")) << "the status lines stay: " << verbose.err;
    EXPECT_EQ(RunIn({}, {"-q", "-v", "query", cam.Path()}).exitCode, 2) << "quiet and verbose exclude each other";
}

TEST(CliHabits, ParseErrorsSayWhatWasWrongAndTheNearestWord) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* said;  // on stderr (exit 2) or stdout (exit 0)
    };
    // The misspellings are one slip from a real word: "qurey" swaps two letters and "monitr" drops
    // one. The row with only -b 9600 is well formed but names no port, and the empty row stands
    // for a call without arguments.
    const Case cases[] = {
        {{"qurey"}, 2, "unknown command 'qurey'; did you mean 'query'?"},
        {{"monitr", "/dev/null"}, 2, "did you mean 'monitor'?"},
        {{}, 2, "a command is needed: ports, query, modify, survey, monitor, find, demo, help"},
        {{"query", "--prot", "/dev/null"}, 2, "unknown option '--prot' for query; did you mean '--port'?"},
        {{"query", "/dev/null", "/dev/zero"}, 2, "unexpected argument '/dev/zero' for query"},
        {{"query", "-b", "9600"}, 2, "query needs a port"},
        {{"query", "/dev/null", "-b", "1234"}, 2, "--baud 1234: not a rate of the camera"},
        {{"help", "qurey"}, 2, "unknown command 'qurey'; did you mean 'query'?"},
        {{"help"}, 0, "  find "},
        {{"--help"}, 0, "{ports,query,modify,survey,monitor,find,demo,help}"},
        {{"help", "query"}, 0, "Usage: zarvik-cli query [OPTIONS] [PORT]"},
        {{"help", "find"}, 0, "--ports"},
        {{"-V"}, 0, "zarvik-cli "},
        {{"--version"}, 0, "zarvik-cli "},
    };
    for (const Case& k : cases) {
        const ProcessResult r = RunIn({}, k.args);
        const std::string where = (k.args.empty() ? std::string("(nothing)") : k.args[0]) + "\n" + Both(r);
        EXPECT_EQ(r.exitCode, k.exit) << where;
        EXPECT_TRUE(Has(k.exit == 0 ? r.out : r.err, k.said)) << k.said << "\n" << where;
        // A usage error must leave stdout empty, so a script reading it never takes an error for a
        // result. The empty row expects the list of commands, and this other wording must not
        // appear beside it.
        if (k.exit == 2) {
            EXPECT_EQ(r.out, "") << where;
            EXPECT_FALSE(Has(r.err, "A subcommand is required")) << where;
        }
    }
}

TEST(CliHabits, UnderJsonEveryUsageErrorIsOneObject) {
    // The flag is tried long and short, before the command, after the port and alone. It has to
    // take effect even when the rest of the line cannot be accepted, as with an unknown command,
    // the number "12abc" or a rate of 1.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--json", "qurey"},
             {"-j", "query", "--to", "5"},
             {"--json", "modify", "/dev/null", "--to", "12abc"},
             {"query", "/dev/null", "--json", "--baud", "1"},
             {"--json"},
         }) {
        const ProcessResult r = RunIn({}, args);
        EXPECT_EQ(r.exitCode, 2) << args.back() << Both(r);
        // With the last argument false, bad JSON gives a discarded value instead of an exception.
        // That value is not an object, so the ASSERT below stops the test before any key is read.
        const json j = json::parse(r.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << Both(r);
        EXPECT_EQ(j["result"], "usage_error") << r.out;
        EXPECT_EQ(j["schema"], 1) << r.out;
        EXPECT_TRUE(j["message"].is_string() && !j["message"].get<std::string>().empty()) << r.out;
        // The first newline must also be the last character: for 80 characters of output it stands
        // at index 79. Empty output would pass too, since both sides wrap to npos, but the ASSERT
        // above has already ruled that out.
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    }
}

TEST(CliHabits, ThePortComesFromTheFlagTheEnvironmentOrTheFileInThatOrder) {
    // The camera listens at 9600 and not at the 38400 used when no rate is given, so finding it
    // proves that the rate arrived as well as the port.
    CCamsim cam({"--address", "18", "--baud", "9600"});
    CScratch home;
    // A file with the camera's port and rate.
    home.Write("xdg/zarvik/config", "port = \"" + cam.Path() + "\"\nbaud = 9600\n");
    const std::string xdg = "XDG_CONFIG_HOME=" + home.Path() + "/xdg";
    // Both settings in this file are unusable. A run that succeeds with it must have taken port
    // and rate from the environment; when only the port is overridden, the bad rate has to be
    // reported under this file's path.
    home.Write("bad/zarvik/config", "port = \"/nonexistent/ttyUSB9\"\nbaud = 1234\n");
    const std::string badXdg = "XDG_CONFIG_HOME=" + home.Path() + "/bad";
    // This one lies where configuration is looked for when XDG_CONFIG_HOME is unset, so its row
    // sets only HOME.
    home.Write("h/.config/zarvik/config", "port = \"" + cam.Path() + "\"\n");
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::vector<std::string> args;
        int exit;
        const char* said;  // a part of stderr for an error
    };
    // In the precedence rows the weaker source holds values that cannot work, so a wrong order
    // shows up as an error and not as a lucky success.
    const Case cases[] = {
        {"positional", {}, {"query", cam.Path(), "-b", "9600"}, 0, ""},
        {"-p and -b", {}, {"query", "-p", cam.Path(), "--baud", "9600"}, 0, ""},
        {"environment", {"ZARVIK_PORT=" + cam.Path(), "ZARVIK_BAUD=9600"}, {"query"}, 0, ""},
        {"file", {xdg}, {"query"}, 0, ""},
        {"file under HOME", {"HOME=" + home.Path() + "/h"}, {"query", "-b", "1234"}, 2, "--baud 1234"},
        {"flag over environment",
         {"ZARVIK_PORT=/nonexistent/ttyUSB9", "ZARVIK_BAUD=1234"},
         {"query", cam.Path(), "-b", "9600"},
         0,
         ""},
        {"environment over file", {badXdg, "ZARVIK_PORT=" + cam.Path(), "ZARVIK_BAUD=9600"}, {"query"}, 0, ""},
        {"the file's bad rate is named",
         {badXdg, "ZARVIK_PORT=" + cam.Path()},
         {"query"},
         2,
         "/bad/zarvik/config: baud 1234"},
        {"the environment's bad rate is named", {"ZARVIK_BAUD=1234"}, {"query", cam.Path()}, 2, "ZARVIK_BAUD 1234"},
        {"two ports", {}, {"query", cam.Path(), "--port", "/dev/null"}, 2, "two ports given"},
    };
    for (const Case& k : cases) {
        const ProcessResult r = RunIn(k.env, k.args);
        EXPECT_EQ(r.exitCode, k.exit) << k.name << "\n" << Both(r);
        EXPECT_TRUE(k.exit == 0 ? Has(r.out, "Camera found at address 018") : Has(r.err, k.said)) << k.name << "\n"
                                                                                                  << Both(r);
    }
    // An unknown key is an error even though the port is given on the command line, so the file is
    // checked whether or not its port is needed.
    home.Write("odd/zarvik/config", "prot = \"/dev/ttyUSB0\"\n");
    const ProcessResult odd = RunIn({"XDG_CONFIG_HOME=" + home.Path() + "/odd"}, {"query", cam.Path()});
    EXPECT_EQ(odd.exitCode, 2) << Both(odd);
    EXPECT_TRUE(Has(odd.err, "unknown key 'prot'")) << odd.err;
}

// A name is the path it is: a link named like a COM port in the current folder is opened, and a
// Windows name that names no file, the consoles and the terminals of the machine are refused, for
// find --ports as for --port, before anything is opened.
TEST(CliHabits, PortNamesArePathsAndFindRefusesWhatPortRefuses) {
    CCamsim cam({"--address", "42"});
    CScratch here;
    fs::create_symlink(cam.Path(), here.Path() + "/COM1-cam");
    // This link has exactly the form of a Windows port name. It must still open, because a file of
    // that name exists in the current folder.
    fs::create_symlink(cam.Path(), here.Path() + "/COM2");
    for (const char* name : {"COM1-cam", "COM2"}) {
        // The shell is there to change folder first, since a relative name is resolved against the
        // current one. exec then replaces the shell, so the exit code and the time limit apply to
        // zarvik-cli itself.
        const ProcessResult r = RunProcess(
            {"/bin/sh", "-c", "cd '" + here.Path() + "' && exec '" + ZARVIK_CLI_PATH + "' query --fast " + name},
            CLI_LIMIT_MS);
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << Both(r);
        EXPECT_TRUE(Has(r.out, "Camera found at address 042")) << name << "\n" << Both(r);
    }
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    // One bad name refuses the whole list: the row with /dev/tty also names a working camera, and
    // the empty stdout checked below shows that it was not searched either.
    const Case cases[] = {
        {{"query", "COM1:"}, "is a Windows port name"},
        {{"query", "--port", "COM1"}, "is a Windows port name"},
        {{"find", "--ports", "COM1"}, "--ports COM1 is a Windows port name"},
        {{"find", "--ports", cam.Path() + ",/dev/tty"}, "--ports /dev/tty is this program's own terminal"},
        {{"find", "--ports", "/dev/console"}, "--ports /dev/console is a console"},
        {{"find", "--ports", "/dev/ptmx"}, "--ports /dev/ptmx is a console"},
        {{"query", "/dev/ptmx"}, "is a console"},
    };
    for (const Case& k : cases) {
        const ProcessResult r = RunIn({}, k.args);
        EXPECT_EQ(r.exitCode, 2) << k.said << "\n" << Both(r);
        EXPECT_TRUE(Has(r.err, k.said)) << Both(r);
        EXPECT_EQ(r.out, "") << "nothing scanned";
    }
}

// The reader of stdout holds the pipe and never reads: a flood fills it. --seconds and every signal
// still end the command within a second, the port closed, and what was lost is said on stderr.
TEST(CliHabits, AReaderThatStopsReadingCannotHoldThePort) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        int signal;  // 0: none, the end of --seconds
        int signalAfterMs;
        int endByMs;  // the latest end
    };
    // The latest end is the moment of stopping plus one second: 2000 + 1000 for --seconds 2, and
    // 1500 + 1000 for a signal. In the last row the signal has to win over the 60 seconds still
    // running.
    const Case cases[] = {
        {"--seconds 2", {"--seconds", "2"}, 0, -1, 3000},
        {"SIGTERM", {}, SIGTERM, 1500, 2500},
        {"SIGINT", {}, SIGINT, 1500, 2500},
        {"SIGHUP with --seconds", {"--seconds", "60"}, SIGHUP, 1500, 2500},
    };
    for (const Case& k : cases) {
        CCamsim cam({"--no-camera", "--flood", "--watch-close"});
        std::vector<std::string> args = {ZARVIK_CLI_PATH, "monitor", cam.Path()};
        args.insert(args.end(), k.extra.begin(), k.extra.end());
        ProcessOptions options;
        // Far above the latest end of any row, so a command that stops late is still measured by
        // elapsedMs.
        options.limitMs = 20000;
        // A Linux pipe holds 64 KiB by default. Once the flood has filled it, a plain blocking
        // write would wait for ever and keep the port open.
        options.stdoutNeverRead = true;
        options.signalAfterMs = k.signalAfterMs;
        // Without a signal the option keeps its default, and signalAfterMs is then -1.
        if (k.signal) options.signal = k.signal;
        const ProcessResult r = RunProcess(args, options);
        EXPECT_LE(r.elapsedMs, k.endByMs) << k.name << "\n" << r.err;
        EXPECT_NE(r.exitCode, -1) << k.name << ": it ended by itself";
        // SIGTERM is 15 and gives 143, SIGINT gives 130 and SIGHUP 129. Reaching the end of
        // --seconds would be a normal end, but the lost output turns it into 1.
        const int expected = k.signal ? 128 + k.signal : 1;  // a signal's death, or output lost
        EXPECT_EQ(r.exitCode, expected) << k.name << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, "the result could not be written to stdout")) << k.name << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, "byte(s) of output were not written")) << k.name << "\n" << r.err;
        // The simulator at the other end reports this, so the check does not rest on the command's
        // own word.
        EXPECT_EQ(cam.Process().ReadLine(5000), "closed") << k.name << ": the port was closed";
    }
}

TEST(CliHabits, MonitorBaudAutoKeepsToSecondsAndSaysWhetherARateWasFound) {
    {
        // Without --fast one pass over 256 addresses at 30 ms a step takes about 7.7 s. Two
        // seconds therefore run out at the first rate, with no rate found, and baud has to be
        // null.
        CCamsim silent({"--no-camera"});
        const Cli c = RunCli({"monitor", silent.Path(), "--baud", "auto", "--seconds", "2"}, CLI_LIMIT_MS);
        EXPECT_LE(c.run.elapsedMs, 3000) << Why(c);
        EXPECT_EQ(c.run.exitCode, 1) << Why(c);
        EXPECT_EQ(c.out["result"], "not_found") << Why(c);
        EXPECT_TRUE(c.out["baud"].is_null()) << Why(c);
        EXPECT_TRUE(Has(c.out["message"], "before the end of --seconds")) << Why(c);
    }
    // This camera uses 38400, the first rate tried, and address 5 is reached in the sixth step, so
    // nearly all of the 4 seconds are left for watching the line.
    CCamsim camera({"--address", "5"});
    const Cli c = RunCli({"monitor", camera.Path(), "--baud", "auto", "--fast", "--seconds", "4"}, CLI_LIMIT_MS);
    EXPECT_LE(c.run.elapsedMs, 5000) << Why(c);
    EXPECT_EQ(c.out["result"], "monitored") << Why(c);
    EXPECT_EQ(c.out["baud"], 38400) << Why(c);
    EXPECT_EQ(c.out["address"], 5) << Why(c);
    EXPECT_TRUE(Has(c.out["message"], "The rate was found by a query")) << Why(c);
}

// The port cannot be opened at any rate, so the list must be an empty array. Listing a rate here
// would claim that the bus was asked at it, and the outcome is port_error, not not_found.
TEST(CliHabits, BaudsTriedListsOnlyRatesAtWhichThePortOpened) {
    const Cli c = RunCli({"query", "/nonexistent/ttyUSB9", "--baud", "auto"}, CLI_LIMIT_MS);
    EXPECT_EQ(c.run.exitCode, 3) << Why(c);
    EXPECT_EQ(c.out["result"], "port_error") << Why(c);
    EXPECT_EQ(c.out["bauds_tried"], json::array()) << Why(c);
}

}  // namespace
