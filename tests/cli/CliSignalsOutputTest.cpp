// zarvik-cli under the faults of its own surroundings: a signal from the terminal or the system, a
// stdout that is full or whose reader went away, arguments that must never reach a port, a port
// another program holds. Against camsim, or a bare pty where the test itself is the device.
#include "CliRun.h"
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;

// Runs the real program as a child process and checks what a caller sees from outside: its exit
// code, stdout, stderr and whether it let go of the port. The port is either the pty whose path a
// camsim process prints as its first line, or the slave of a pty held here, on which the test
// writes bytes or takes the lock itself. A test sets up the port first, lets RunProcess or RunCli
// run the program to its end, and then examines the result. A closed port shows in camsim's next
// output line or in a flock that succeeds.
constexpr int CLI_LIMIT_MS = 30000;

// Inside this namespace the name hides the Has of CliRun.h. A JSON value passed here is therefore
// first converted to a string by nlohmann's implicit conversion, which throws when the value is
// not a text.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A pty whose master end the test holds, not blocking: the slave is the "port", the test the device
// behind it.
CPtyPair::Options BarePty() {
    CPtyPair::Options o;
    o.nonBlockingMaster = true;
    return o;
}

// After the port is closed and the result printed, the command dies by the signal it got, so that the
// shell sees it (and a loop over ports stops at one Ctrl-C): $? is 129, 130 or 143.
TEST(CliSignalsOutput, EverySignalEndsEveryCommandByThatSignalAfterItsResult) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // the port is added
        int signal;
        const char* result;
        int afterMs;
        const char* onceErrHas = "";  // instead of a time: the signal once stderr holds this
    };
    const Case cases[] = {
        {"query, terminal closed", {"query"}, SIGHUP, "interrupted", -1, "querying addresses"},
        {"survey, terminated", {"survey"}, SIGTERM, "interrupted", 1200},
        {"modify, Ctrl-C", {"modify", "--to", "5"}, SIGINT, "interrupted", -1, "looking for the camera"},
        {"monitor, terminal closed", {"monitor"}, SIGHUP, "interrupted", 1200},
        {"monitor --seconds, Ctrl-C", {"monitor", "--seconds", "20"}, SIGINT, "interrupted", 1200},
        // After its first survey of the bus, while it waits for a camera.
        {"batch, terminated", {"modify", "--next", "41", "--fast"}, SIGTERM, "batch_ended", -1, "waiting for a camera"},
        {"auto baud, Ctrl-C", {"query", "--baud", "auto", "--fast"}, SIGINT, "interrupted", -1, "querying addresses"},
    };
    for (const Case& k : cases) {
        CCamsim cam({"--no-camera", "--watch-close"});
        ASSERT_FALSE(cam.Path().empty());
        std::vector<std::string> args = {ZARVIK_CLI_PATH, "--json"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        args.insert(args.end(), {"--port", cam.Path()});
        ProcessOptions options;
        options.limitMs = CLI_LIMIT_MS;
        options.signalAfterMs = k.afterMs;
        options.signalOnceErrHas = k.onceErrHas;
        options.signal = k.signal;
        const ProcessResult r = RunProcess(args, options);
        EXPECT_EQ(r.signal, k.signal) << k.name << "\n" << r.out << r.err;
        EXPECT_EQ(r.exitCode, 128 + k.signal) << k.name;
        const json out = json::parse(r.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << k.name << ": one JSON object\n" << r.out;
        EXPECT_EQ(out["result"], k.result) << k.name;
        EXPECT_EQ(cam.Process().ReadLine(5000), "closed") << k.name << ": the port was closed";
    }
}

TEST(CliSignalsOutput, AResultThatCannotBeWrittenFailsAndSaysSo) {
    CCamsim cam({"--address", "0"});
    for (bool json : {true, false}) {
        std::vector<std::string> args = {ZARVIK_CLI_PATH, "query", "--port", cam.Path()};
        if (json) args.insert(args.begin() + 1, "--json");
        ProcessOptions options;
        options.limitMs = CLI_LIMIT_MS;
        // On Linux every write to /dev/full fails with ENOSPC. Stdout does not go through the pipe
        // here, so r.out stays empty and only stderr can tell what happened.
        options.stdoutPath = "/dev/full";
        const ProcessResult r = RunProcess(args, options);
        EXPECT_EQ(r.exitCode, 1) << (json ? "json" : "words") << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, "zarvik-cli: the result could not be written to stdout: ")) << r.err;
        EXPECT_TRUE(Has(r.err, std::strerror(ENOSPC))) << r.err;
    }
}

TEST(CliSignalsOutput, MonitorStopsAndClosesThePortWhenItsReaderGoesAway) {
    CPtyPair pty(BarePty());
    ASSERT_FALSE(pty.SlavePath().empty());
    // The device keeps talking, as a chatty camera does: every write after the reader left fails.
    std::atomic<bool> stop{false};
    std::thread device([&] {
        const unsigned char byte = 0x55;
        while (!stop) {
            (void)!::write(pty.Master(), &byte, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ProcessOptions options;
    options.limitMs = 15000;
    options.stdoutReadLimit = 1;  // | head -c1
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = RunProcess({ZARVIK_CLI_PATH, "monitor", "--port", pty.SlavePath()}, options);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    stop = true;
    device.join();
    EXPECT_EQ(r.exitCode, 1) << "ended by itself, not by SIGPIPE (-1) and not as a success\n" << r.err;
    EXPECT_LT(ms.count(), 10000) << "it ended on its own";
    EXPECT_EQ(r.out.substr(0, 1), "5");
    EXPECT_TRUE(Has(r.err, std::strerror(EPIPE))) << r.err;
    // The port was closed: the test can take the device's exclusive lock again.
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST(CliSignalsOutput, AddressesWithLeadingZerosAreDecimalAndHexNeedsItsPrefix) {
    CCamsim cam({"--address", "18"});
    struct Step {
        const char* to;
        int address;
    };
    // The default step: its 240 ms for a late reply holds on a loaded machine, where a fast step's
    // 56 ms does not (the fast step's timing has tests of its own).
    for (const Step& s : {Step{"012", 12}, Step{"0x1F", 31}, Step{"08", 8}}) {
        const Cli m = RunCli({"modify", "--port", cam.Path(), "--to", s.to}, CLI_LIMIT_MS);
        ASSERT_EQ(m.run.exitCode, 0) << s.to << "\n" << Why(m);
        EXPECT_EQ(m.out["new_address"], s.address) << s.to;
        const Cli q = RunCli({"query", "--port", cam.Path()}, CLI_LIMIT_MS);
        EXPECT_EQ(q.out["address"], s.address) << s.to << "\n" << Why(q);
    }
}

TEST(CliSignalsOutput, ValuesThatMustNotReachAPortAreRefusedFirst) {
    CCamsim cam({"--address", "18", "--watch-close"});
    const std::string port = cam.Path();
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    // 3000000 seconds are almost 35 days, above the 604800 of a week; that message is matched by
    // its limit, the other --seconds cases by the value quoted back.
    const Case cases[] = {
        {{"monitor", "--port", port, "--seconds", "nan"}, "--seconds \"nan\""},
        {{"monitor", "--port", port, "--seconds", "inf"}, "--seconds \"inf\""},
        {{"monitor", "--port", port, "--seconds", "1e308"}, "--seconds \"1e308\""},
        {{"monitor", "--port", port, "--seconds", "3000000"}, "a week"},
        {{"monitor", "--port", port, "--seconds", "0"}, "--seconds \"0\""},
        {{"monitor", "--port", port, "--seconds=-1"}, "--seconds \"-1\""},
        {{"modify", "--port", port, "--to", "12abc"}, "--to \"12abc\""},
        {{"modify", "--port", port, "--to", "1e2"}, "--to \"1e2\""},
        {{"modify", "--port", port, "--next", "256"}, "--next \"256\""},
        {{"query", "--port", ""}, "--port is empty"},
        {{"query", "--port", "COM3"}, "zarvik-cli ports"},
        {{"survey", "--port", "/dev/tty"}, "own terminal"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = k.args;
        args.insert(args.begin(), ZARVIK_CLI_PATH);
        const ProcessResult r = RunProcess(args, CLI_LIMIT_MS);
        EXPECT_EQ(r.exitCode, 2) << k.said << "\n" << r.err;
        // rfind with position 0 can match only at the start, so this means "begins with".
        EXPECT_EQ(r.err.rfind("zarvik-cli: ", 0), 0u) << r.err;
        EXPECT_TRUE(Has(r.err, k.said)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Asked once after all cases: had one of them opened and closed this port, a "closed" line
    // would be waiting. An empty string means that none came within 300 ms.
    EXPECT_EQ(cam.Process().ReadLine(300), "") << "the camera's port was never opened";
}

TEST(CliSignalsOutput, APortInUseIsSaidSoOnStderrAlone) {
    CPtyPair pty(BarePty());
    ASSERT_FALSE(pty.SlavePath().empty());
    const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0) << "another program holds the port";
    const ProcessResult words = RunProcess({ZARVIK_CLI_PATH, "query", "--port", pty.SlavePath()}, CLI_LIMIT_MS);
    EXPECT_EQ(words.exitCode, 3) << words.err;
    EXPECT_EQ(words.out, "") << "no result and no baud line on stdout after an error";
    EXPECT_TRUE(Has(words.err,
                    "zarvik-cli: cannot open the port " + pty.SlavePath() + ": the port is in use by another program"))
        << words.err;
    const Cli json = RunCli({"query", "--port", pty.SlavePath()}, CLI_LIMIT_MS);
    EXPECT_EQ(json.run.exitCode, 3);
    EXPECT_EQ(json.out["result"], "port_error");
    EXPECT_TRUE(Has(json.out["message"], "in use by another program")) << Why(json);
    ::close(holder);
}

// In the CLI's own words from the failure's step and code, naming the device; in JSON as an object.
TEST(CliSignalsOutput, APortThatWentAwayIsSaidSo) {
    for (bool json : {false, true}) {
        auto cam = std::make_unique<CCamsim>(std::vector<std::string>{"--address", "18"});
        const std::string port = cam->Path();
        ProcessOptions options;
        options.limitMs = CLI_LIMIT_MS;
        std::thread unplug([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            cam.reset();
        });
        std::vector<std::string> args = {ZARVIK_CLI_PATH, "monitor", "--port", port, "--seconds", "3"};
        if (json) args.insert(args.begin() + 1, "--json");
        const ProcessResult r = RunProcess(args, options);
        unplug.join();
        EXPECT_TRUE(Has(r.err, "zarvik-cli: port error on " + port + ": the port went away")) << r.err;
        EXPECT_FALSE(Has(r.err, "Failed with the following error")) << "not the dialog's box: " << r.err;
        if (!json) {
            EXPECT_FALSE(Has(r.out, "went away")) << "errors go to stderr: " << r.out;
            continue;
        }
        const nlohmann::json out = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << r.out;
        ASSERT_FALSE(out["port_errors"].empty()) << r.out;
        const nlohmann::json& e = out["port_errors"][0];
        EXPECT_TRUE(e["step"].is_string() && !e["step"].get<std::string>().empty()) << e.dump();
        EXPECT_TRUE(e["code"].is_number_integer()) << e.dump();
        EXPECT_TRUE(e["system_text"].is_string()) << e.dump();
        EXPECT_TRUE(Has(e["message"].get<std::string>(), port)) << e.dump();
    }
}

}  // namespace
