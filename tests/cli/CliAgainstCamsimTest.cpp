// zarvik-cli against zarvik-camsim over real pseudo-terminals: both programs as built, the result
// read from the CLI's JSON and its exit code. Expected texts are u8 literals: the JSON is UTF-8.
#include "CliRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Generous: every operation here ends by itself well within it, and a hang fails the case.
constexpr int CLI_LIMIT_MS = 30000;
// A stall is given up 1 s after the last progress; the scan to address 18 takes about 0.55 s.
constexpr int STALL_BOUND_MS = 8000;

// Hides the global helper of the same name for the cases in this namespace, so that they share one
// time limit. The leading :: is needed: an unqualified call would find this two-parameter function
// first and not compile.
Cli RunCli(std::vector<std::string> args, int interruptAfterMs = -1) {
    return ::RunCli(std::move(args), CLI_LIMIT_MS, interruptAfterMs);
}

// Holds no state. A case that needs a simulator builds its own, so an address moved in one case
// can't leak into another.
class CliAgainstCamsim : public ::testing::Test {};

TEST_F(CliAgainstCamsim, QueryFindsTheCameraAtEachAddress) {
    // Both ends of the address range and one value between them.
    for (int address : {0, 18, 255}) {
        CCamsim cam({"--address", std::to_string(address)});
        ASSERT_FALSE(cam.Path().empty());
        const Cli c = RunCli({"query", "--port", cam.Path()});
        ASSERT_EQ(c.run.exitCode, 0) << Why(c);
        // Stops here if no JSON object came out, since indexing a const value that is not an
        // object by key throws.
        ASSERT_TRUE(c.out.is_object()) << Why(c);
        EXPECT_EQ(c.out["command"], "query");
        EXPECT_EQ(c.out["result"], "found");
        EXPECT_EQ(c.out["address"], address);
        char text[16];
        // Decimal padded to three digits, then hex: 18 gives "018  (0x12)", 11 characters, which
        // fits the buffer with its terminator.
        std::snprintf(text, sizeof text, "%03d  (0x%02X)", address, address);
        EXPECT_EQ(c.out["address_text"], text);
        EXPECT_EQ(c.out["status"], u8"查询成功");
        char reply[16];
        std::snprintf(reply, sizeof reply, "76 %02X 11 00 ", address);
        // rfind with position 0 can match only at the start, so this is a prefix test: for address
        // 18 the received bytes must begin "76 12 11 00 ".
        EXPECT_EQ(c.out["rx_hex"].get<std::string>().rfind(reply, 0), 0u) << c.out["rx_hex"];
        // The scan climbs from 0 and spends a full step on each address below the camera's: at
        // least 540 ms for 18 and 7650 ms for 255. For 0 the bound is 0.
        EXPECT_GE(c.out["elapsed_ms"].get<int>(), address * 30) << "one address per 30 ms";
    }
}

TEST_F(CliAgainstCamsim, QueryWithoutACameraEndsNotFoundAfterTheWholeScan) {
    CCamsim cam({"--no-camera"});
    const Cli c = RunCli({"--lang", "zh", "query", "--port", cam.Path()});
    EXPECT_EQ(c.run.exitCode, 1) << Why(c);
    EXPECT_EQ(c.out["result"], "not_found");
    // Compares with JSON null: a scan without a camera must not report the last address it tried.
    EXPECT_EQ(c.out["address"], nullptr);
    // All 256 steps must have run, 7680 ms, so a scan that gives up early fails here.
    EXPECT_GE(c.out["elapsed_ms"].get<int>(), 256 * 30);
    EXPECT_NE(c.run.err.find(u8"查询失败!"), std::string::npos) << "the box text is shown as a line";
}

TEST_F(CliAgainstCamsim, ModifyMovesTheCameraAndQueryFindsItThere) {
    CCamsim cam({"--address", "18"});
    const Cli m = RunCli({"modify", "--port", cam.Path(), "--to", "5"});
    ASSERT_EQ(m.run.exitCode, 0) << Why(m);
    EXPECT_EQ(m.out["result"], "modified");
    EXPECT_EQ(m.out["address"], 18);
    EXPECT_EQ(m.out["new_address"], 5);
    EXPECT_EQ(m.out["power_on"], "ok") << "the camera's restart text was checked";
    // A second CLI process asks the same running simulator, so the 5 comes from the camera's
    // changed state and not from what the first command remembered.
    const Cli q = RunCli({"query", "--port", cam.Path()});
    EXPECT_EQ(q.run.exitCode, 0) << Why(q);
    EXPECT_EQ(q.out["address"], 5);
}

TEST_F(CliAgainstCamsim, MonitorReportsThePowerOnVerdicts) {
    struct Case {
        const char* name;
        std::vector<std::string> camsim;
        const char* verdict;
        const char* powerOn;
    };
    // The doubled backslashes pass the escapes on as typed characters, not as a real CR and LF.
    // The last case leaves the CLI at its own rate while the camera sends at 9600, and must get
    // the same verdict as wrong text.
    const Case cases[] = {
        {"the camera's own text", {}, u8"上电成功！收到Init End！", "ok"},
        {"other text", {"--banner", "\\r\\nhello\\r\\n"}, u8"波特率可能不正确！", "baud_suspect"},
        {"a camera at another speed", {"--baud", "9600"}, u8"波特率可能不正确！", "baud_suspect"},
    };
    for (const Case& k : cases) {
        // The camera powers on 1.5 s after it starts, when the CLI has long been listening.
        std::vector<std::string> flags = {"--power-on", "--power-on-delay-ms", "1500"};
        flags.insert(flags.end(), k.camsim.begin(), k.camsim.end());
        CCamsim cam(flags);
        // Listening for 3.5 s leaves about 2 s after the delayed power-on for the text to arrive
        // and be judged.
        const Cli c = RunCli({"monitor", "--port", cam.Path(), "--seconds", "3.5"});
        EXPECT_EQ(c.run.exitCode, 0) << k.name << Why(c);
        EXPECT_EQ(c.out["result"], "monitored") << k.name;
        // Compares the whole array: no verdict, or a second one for the same power-on, fails.
        EXPECT_EQ(c.out["verdicts"], json::array({k.verdict})) << k.name << Why(c);
        EXPECT_EQ(c.out["power_on"], k.powerOn) << k.name;
        EXPECT_FALSE(c.out["rx_hex"].get<std::string>().empty()) << k.name;
    }
}

TEST_F(CliAgainstCamsim, FaultyRepliesStallAndAreGivenUp) {
    struct Case {
        const char* name;
        std::vector<std::string> camsim;
        const char* command;
        const char* reason;
    };
    // Each reason is a fragment to be found in the message, so it may stop in mid-phrase. With two
    // cameras at 18 (0x12) both replies arrive interleaved, each byte doubled: 76 12 becomes 76 76
    // 12 12.
    const Case cases[] = {
        {"truncated query reply", {"--truncate", "15"}, "query", "the query reply was too short (15 bytes"},
        {"two cameras at one address",
         {"--address", "18", "--address", "18"},
         "modify",
         "the query reply was not valid: 76 76 12 12"},
        {"wrong write reply", {"--bad-write-reply"}, "modify", "wrong reply to the address write: 76 12 31 00 01"},
        {"no write reply", {"--no-write-reply"}, "modify", "no reply to the address write"},
    };
    for (const Case& k : cases) {
        CCamsim cam(k.camsim);
        std::vector<std::string> args = {k.command, "--port", cam.Path()};
        if (std::string(k.command) == "modify") args.insert(args.end(), {"--to", "5"});
        const Cli c = RunCli(args);
        EXPECT_EQ(c.run.exitCode, 1) << k.name << Why(c);
        EXPECT_EQ(c.out["result"], "stalled") << k.name;
        EXPECT_NE(c.out["message"].get<std::string>().find(k.reason), std::string::npos) << k.name << Why(c);
        EXPECT_LT(c.out["elapsed_ms"].get<int>(), STALL_BOUND_MS) << k.name;
    }
    // Two stray bytes before a whole reply (a line at its turn-around) and our own echo are no fault.
    CCamsim stray({"--stray", "AA 55"});
    const Cli c = RunCli({"query", "--port", stray.Path()});
    EXPECT_EQ(c.out["result"], "found") << Why(c);
    EXPECT_TRUE(Has(c.out["message"], "(stray byte(s) before the reply: AA 55)")) << Why(c);
    CCamsim echo({"--echo"});
    const Cli e = RunCli({"query", "--port", echo.Path()});
    // An echo has a result of its own, apart from both "found" and "stalled".
    EXPECT_EQ(e.out["result"], "echo") << Why(e);
}

TEST_F(CliAgainstCamsim, CtrlCClosesThePortAndPrintsWhatWasDone) {
    CCamsim cam({"--no-camera", "--watch-close"});
    // Without a camera the scan would last over 7 s, so an interrupt after 800 ms lands in the
    // middle of it, below address 27 at 30 ms a step.
    const Cli c = RunCli({"query", "--port", cam.Path()}, 800);
    // 130 is the shell convention for a program ended by Ctrl-C: 128 plus SIGINT, which is 2.
    EXPECT_EQ(c.run.exitCode, 130) << Why(c);
    EXPECT_EQ(c.out["result"], "interrupted") << Why(c);
    EXPECT_NE(c.out["message"].get<std::string>().find("at address"), std::string::npos);
    EXPECT_EQ(cam.Process().ReadLine(5000), "closed") << "the pty's other end saw the port closed";
}

TEST_F(CliAgainstCamsim, BadInputIsRefusedWithExitCodes) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
    };
    // Code 2 is for bad arguments, 3 for a port that can't be used. The last case shows that
    // /dev/null itself gives 3, so the 2 in the cases above that name it proves arguments are
    // checked before the port.
    const Case cases[] = {
        {"unknown flag", {"query", "--port", "/dev/null", "--faster"}, 2},
        {"baud rate not one of the five", {"query", "--port", "/dev/null", "--baud", "12345"}, 2},
        {"new address above 255", {"modify", "--port", "/dev/null", "--to", "256"}, 2},
        {"new address below 0", {"modify", "--port", "/dev/null", "--to", "-1"}, 2},
        {"modify without --to", {"modify", "--port", "/dev/null"}, 2},
        {"query without --port", {"query"}, 2},
        {"no command", {}, 2},
        {"unknown command", {"scan"}, 2},
        {"a port that does not exist", {"query", "--port", "/nonexistent/ttyUSB9"}, 3},
        {"a file that is not a serial port", {"query", "--port", "/dev/null"}, 3},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = k.args;
        args.insert(args.begin(), ZARVIK_CLI_PATH);
        // Runs the program directly, as these checks need its plain stdout and stderr and not
        // parsed JSON.
        const ProcessResult r = RunProcess(args, CLI_LIMIT_MS);
        EXPECT_EQ(r.exitCode, k.exitCode) << k.name << "\n" << r.err;
        if (k.exitCode == 2) {
            EXPECT_EQ(r.err.rfind("zarvik-cli: ", 0), 0u) << k.name << ": " << r.err;
            // The first newline must also be the last character, which means exactly one line.
            // Empty output would pass this comparison, as both sides wrap to the same value, but
            // the prefix check above catches it.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << k.name << ": one line: " << r.err;
        } else {
            EXPECT_NE(r.err.find("cannot"), std::string::npos) << k.name << ": " << r.err;
            EXPECT_EQ(r.out, "") << k.name << ": errors go to stderr";
        }
    }
}

// The same missing port as in the case above, but run through the helper: here the failure must
// still yield a JSON object that names the command.
TEST_F(CliAgainstCamsim, PortErrorIsReportedAsJson) {
    const Cli c = RunCli({"modify", "--port", "/nonexistent/ttyUSB9", "--to", "3"});
    EXPECT_EQ(c.run.exitCode, 3);
    EXPECT_EQ(c.out["result"], "port_error");
    EXPECT_EQ(c.out["command"], "modify");
}

TEST_F(CliAgainstCamsim, DemoMovesItsOwnSimulatedCamera) {
    const Cli c = RunCli({"demo"});
    ASSERT_EQ(c.run.exitCode, 0) << Why(c);
    EXPECT_EQ(c.out["result"], "ok");
    // Must stop the case on a wrong count, because the lines below index the steps without a
    // further check.
    ASSERT_EQ(c.out["steps"].size(), 3u);
    // Compared with the summary's own fields and not with fixed numbers, so the demo may choose
    // its addresses freely: the first step must see the old one, the last step the new one.
    EXPECT_EQ(c.out["steps"][0]["address"], c.out["address"]);
    EXPECT_EQ(c.out["steps"][1]["result"], "modified");
    EXPECT_EQ(c.out["steps"][2]["address"], c.out["new_address"]);
}

}  // namespace
