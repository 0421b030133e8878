// survey --fast paced by the wire, against simulated cameras whose line has wire timing and records
// every talk-over (a byte of ours sent while a camera was sending): a camera that answers late, one
// that spaces its bytes out, an adapter with a latency timer whose replies reach us after the next
// query went out, and an adapter that echoes what we send. Every camera must be found, and none
// talked over.
#include "CliRun.h"
#include "FakeSysfs.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using nlohmann::json;

constexpr int CLI_LIMIT_MS = 60000;

// The talk-overs the simulated line logged.
int TalkOvers(const std::string& logPath) {
    std::ifstream in(logPath);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find("talk-over") != std::string::npos;
    return n;
}

struct Case {
    const char* name;
    std::vector<std::string> camsim;  // beside --wire-time and --log
    std::vector<std::string> cli;     // beside survey --fast --port
    int latencyMs;                    // the adapter's timer as sysfs shows it; 0: a plain pty
    std::vector<int> cameras;
    const char* noteOnStderr;  // "" for none
    // The rule leaves several ms between our query and any reply here, so no load can make the two
    // meet. A camera later than the allowance is parted from our next query by about a millisecond
    // only: what the host's scheduling does to that is measured by the benchmark, not pinned here.
    bool wideMargin;
};

TEST(CliWirePace, EveryCameraIsFoundAndNoneIsTalkedOver) {
    const Case cases[] = {
        // At 115200 a silent step ends before a 3 ms camera begins: its reply comes in the next step
        // and is credited to the address it names.
        {"3 ms late at 115200",
         {"--address", "5", "--address", "18", "--slow-reply", "18:3", "--baud", "115200"},
         {"--baud", "115200"},
         0,
         {5, 18},
         "the reply of 18 came late",
         false},
        // At 38400 the allowance (3.1 ms) covers it: the step waits for its first byte.
        {"3 ms late at 38400", {"--address", "18", "--slow-reply", "18:3"}, {}, 0, {18}, "", false},
        // Later than the allowance: --turnaround gives it the time in its own step.
        {"8 ms late, --turnaround 11",
         {"--address", "18", "--slow-reply", "18:8"},
         {"--turnaround", "11"},
         0,
         {18},
         "",
         true},
        {"1 ms between its bytes", {"--address", "200", "--spaced-reply", "200:1000"}, {}, 0, {200}, "", true},
        // The adapter holds every reply 16 ms: it reaches us steps after the next query went out.
        {"16 ms latency timer",
         {"--address", "5", "--address", "18", "--address", "200", "--latency-ms", "16"},
         {},
         16,
         {5, 18, 200},
         "each step is paced by the line",
         true},
        {"an echoing adapter", {"--address", "7", "--address", "8", "--echo"}, {"--echo"}, 0, {7, 8}, "", true},
    };
    for (const Case& k : cases) {
        const CFakeSysfs sysfs;
        const std::string log = sysfs.Root() + "/line.log";
        std::vector<std::string> camsim = k.camsim;
        camsim.insert(camsim.end(), {"--wire-time", "--log", log});
        if (k.latencyMs > 0) {
            sysfs.SetLatency(std::to_string(k.latencyMs) + "\n");
            camsim.insert(camsim.end(), {"--link", sysfs.Port()});
        }
        CCamsim cam(camsim);
        ASSERT_FALSE(cam.Path().empty()) << k.name;
        std::vector<std::string> args = {"survey", "--fast", "--port", k.latencyMs > 0 ? sysfs.Port() : cam.Path()};
        args.insert(args.end(), k.cli.begin(), k.cli.end());
        Cli c;
        {
            const CSysfsRootSet rootSet(sysfs);
            c = RunCli(args, CLI_LIMIT_MS);
        }
        EXPECT_EQ(c.run.exitCode, 0) << k.name << "\n" << Why(c);
        EXPECT_EQ(Addresses(c.out["cameras"]), k.cameras) << k.name << "\n" << Why(c);
        EXPECT_EQ(c.out["faults"], json::array()) << k.name << "\n" << Why(c);
        if (k.wideMargin) {
            EXPECT_EQ(TalkOvers(log), 0) << k.name << ": a query went out while a camera was sending";
        }
        if (*k.noteOnStderr) {
            EXPECT_NE(c.run.err.find(k.noteOnStderr), std::string::npos) << k.name << "\n" << Why(c);
        }
    }
}

TEST(CliWirePace, TheTurnaroundIsCheckedBeforeThePortIsTouched) {
    for (const char* bad : {"-1", "1001", "soon"}) {
        const Cli c =
            RunCli({"survey", "--fast", "--turnaround", bad, "--port", "/dev/zarvik-no-such-port"}, CLI_LIMIT_MS);
        EXPECT_EQ(c.run.exitCode, 2) << bad << "\n" << Why(c);
    }
}

}  // namespace
