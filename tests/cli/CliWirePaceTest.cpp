// survey --fast paced by the wire, against simulated cameras whose line has wire timing: a camera
// that answers late, one that spaces its bytes out further than the quiet gap, an adapter with a
// latency timer whose replies reach us after the next query went out, and an adapter that echoes
// what we send. Every camera must be found, credited to its own address, and no query may go out
// into a reply that had begun to reach the CLI. That is judged on what the simulator gave the CLI
// and when it read the CLI's bytes, which a loaded machine cannot turn into a fault; whether the
// line's own timing was kept (no byte of ours on the wire while a camera sends) depends on how
// promptly both processes are scheduled, and is counted by bench_cli_wire_pace.
#include "CliRun.h"
#include "FakeSysfs.h"
#include "camsim/SimRunner.h"
#include "cli/bus/LinePacing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

using nlohmann::json;

constexpr int CLI_LIMIT_MS = 60000;
// How long the CLI may take, on a loaded machine, to notice the first byte of a reply the simulator
// has given it. A query later than that into a reply still under way breaks the rule, unless the
// reply stood still long enough for the CLI to give it up (UNFINISHED_WAIT_MS after its last byte,
// less this allowance for noticing that byte).
constexpr double NOTICE_ALLOWANCE_MS = 20;

// The simulator's records of a byte of ours sent into a reply, those that break the rule.
std::vector<std::string> SentIntoReplies(const std::string& logPath) {
    std::ifstream in(logPath);
    std::vector<std::string> broken;
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(SIM_LOG_SENT_INTO_REPLY);
        if (at == std::string::npos) continue;
        unsigned byte = 0;
        double afterMs = 0, pauseMs = 0;
        const std::string format = std::string(SIM_LOG_SENT_INTO_REPLY) + " %x after %lf ms, longest pause %lf ms";
        if (std::sscanf(line.c_str() + at, format.c_str(), &byte, &afterMs, &pauseMs) != 3) {
            broken.push_back("unreadable: " + line);
        } else if (afterMs > NOTICE_ALLOWANCE_MS && pauseMs < double(UNFINISHED_WAIT_MS) - NOTICE_ALLOWANCE_MS) {
            broken.push_back(line);
        }
    }
    return broken;
}

struct Case {
    const char* name;
    std::vector<std::string> camsim;  // beside --wire-time and --log
    std::vector<std::string> cli;     // beside survey --fast --port
    int latencyMs;                    // the adapter's timer as sysfs shows it; 0: a plain pty
    std::vector<int> cameras;
    const char* noteOnStderr;  // "" for none
};

TEST(CliWirePace, EveryCameraIsFoundAndNoneIsTalkedOver) {
    const Case cases[] = {
        // At 115200 a silent step ends before a 3 ms camera begins: its reply comes in the next step
        // and is credited to the address it names ("the reply of 18 came late"). On a loaded machine
        // the step may see the reply's first byte before it ends, and keep it: either way it is 18's.
        {"3 ms late at 115200",
         {"--address", "5", "--address", "18", "--slow-reply", "18:3", "--baud", "115200"},
         {"--baud", "115200"},
         0,
         {5, 18},
         ""},
        // 40 ms late at 115200: its reply comes some twenty steps on, still within the late-reply
        // allowance, which counts in time however short the steps are.
        {"40 ms late at 115200",
         {"--address", "18", "--slow-reply", "18:40", "--baud", "115200"},
         {"--baud", "115200"},
         0,
         {18},
         ""},
        // At 38400 the allowance (3.1 ms) covers it: the step waits for its first byte.
        {"3 ms late at 38400", {"--address", "18", "--slow-reply", "18:3"}, {}, 0, {18}, ""},
        // Later than the allowance: --turnaround gives it the time in its own step.
        {"8 ms late, --turnaround 11",
         {"--address", "18", "--slow-reply", "18:8"},
         {"--turnaround", "11"},
         0,
         {18},
         ""},
        // Its bytes stand further apart than the quiet gap: only the wait for a reply under way keeps
        // the next query back until the reply is whole (a quarter of a second).
        {"15 ms between its bytes", {"--address", "200", "--spaced-reply", "200:15000"}, {}, 0, {200}, ""},
        // The adapter holds every reply 16 ms: it reaches us steps after the next query went out.
        {"16 ms latency timer",
         {"--address", "5", "--address", "18", "--address", "200", "--latency-ms", "16"},
         {},
         16,
         {5, 18, 200},
         "each step is paced by the line"},
        {"an echoing adapter", {"--address", "7", "--address", "8", "--echo"}, {"--echo"}, 0, {7, 8}, ""},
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
        EXPECT_EQ(SentIntoReplies(log), std::vector<std::string>{})
            << k.name << ": a query went out into a reply that had begun to reach the CLI";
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
