// zarvik-cli on a line that is not clean, staged by zarvik-camsim: another master polling its slave,
// bursts of noise shaped like replies, a glitch byte at the turn-around, an echoing adapter, a line
// that never pauses, a command's bound. Foreign bytes never become a camera, a write or a hang.
#include "CliRun.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr int CLI_LIMIT_MS = 90000;

Cli RunCli(std::vector<std::string> args) { return ::RunCli(std::move(args), CLI_LIMIT_MS); }

// Every frame the simulator heard, from its log on its stdout ("rx 56 12 31 ...").
std::vector<std::string> FramesHeard(CCamsim& cam) {
    std::vector<std::string> frames;
    std::string line;
    while (!(line = cam.Process().ReadLine(300)).empty()) {
        const auto at = line.find(" rx ");
        if (at != std::string::npos) frames.push_back(line.substr(at + 4));
    }
    return frames;
}

bool Writes(const std::vector<std::string>& frames) {
    for (const std::string& f : frames)
        if (f.size() >= 8 && (f.substr(6, 2) == "31" || f.substr(6, 2) == "26")) return true;
    return false;
}

class CliDirtyLine : public ::testing::Test {};

TEST_F(CliDirtyLine, APolledLineStillFindsSurveysAndMovesTheCamera) {
    for (const char* period : {"100", "250"}) {
        CCamsim cam({"--address", "120", "--poller", period});
        const Cli q = RunCli({"query", "--port", cam.Path()});
        EXPECT_EQ(q.out["result"], "found") << period << Why(q);
        EXPECT_EQ(q.out["address"], 120) << period << Why(q);
        EXPECT_EQ(q.out["line"]["state"], "traffic") << period << Why(q);
        EXPECT_EQ(q.out["line"]["framing"], "modbus_rtu") << period << Why(q);
        // The rhythm is told from when the bursts reached the CLI: a loaded machine may scatter
        // those times past the rule's tolerance (the rule itself is tested on recorded times), but
        // a rhythm it does tell is the poller's.
        if (!q.out["line"]["rhythm_ms"].is_null()) {
            EXPECT_NEAR(q.out["line"]["rhythm_ms"].get<int>(), std::stoi(period), 15) << period << Why(q);
        }
        EXPECT_TRUE(Has(q.out["message"], "Camera found at address 120")) << Why(q);

        const Cli s = RunCli({"survey", "--port", cam.Path(), "--fast"});
        EXPECT_EQ(s.run.exitCode, 0) << period << Why(s);
        EXPECT_EQ(Addresses(s.out["cameras"]), std::vector<int>{120}) << period << Why(s);
        EXPECT_EQ(s.out["faults"], json::array()) << period << Why(s);

        const Cli f = RunCli({"find", "--ports", cam.Path()});
        EXPECT_EQ(f.out["result"], "found") << period << Why(f);
        EXPECT_EQ(f.out["address"], 120) << period << Why(f);

        const Cli m = RunCli({"modify", "--port", cam.Path(), "--to", "7", "--verify"});
        EXPECT_EQ(m.out["result"], "verified") << period << Why(m);
        EXPECT_EQ(m.out["power_on"], "ok") << period << Why(m);
        const Cli back = RunCli({"modify", "--port", cam.Path(), "--to", "120", "--fast"});
        EXPECT_EQ(back.out["result"], "modified") << period << Why(back);
    }
}

TEST_F(CliDirtyLine, ReplyLikeNoiseIsNeverACameraAndNothingIsWritten) {
    // Fixed seeds: each stages bursts that hold 76 xx 11 00 ..., some of them alone.
    for (const char* seed : {"1", "2", "3"}) {
        CCamsim cam({"--no-camera", "--noise", "--seed", seed, "--log", "/dev/stdout"});
        const Cli m = RunCli({"modify", "--port", cam.Path(), "--to", "7"});
        EXPECT_EQ(m.run.exitCode, 1) << seed << Why(m);
        EXPECT_TRUE(m.out["result"] == "not_found" || m.out["result"] == "unconfirmed") << seed << Why(m);
        EXPECT_EQ(m.out["line"]["state"], "traffic") << seed << Why(m);
        const Cli q = RunCli({"query", "--port", cam.Path(), "--fast"});
        EXPECT_EQ(q.out["result"], "not_found") << seed << Why(q);
        EXPECT_FALSE(Writes(FramesHeard(cam))) << seed << ": an address write or a reset went out";
    }
}

TEST_F(CliDirtyLine, AGlitchByteBeforeEachReplyMakesACameraWithANote) {
    for (const char* glitch : {"00", "FF", "FF 00"}) {
        CCamsim cam({"--address", "33", "--glitch", glitch});
        const Cli q = RunCli({"query", "--port", cam.Path(), "--fast"});
        EXPECT_EQ(q.out["address"], 33) << glitch << Why(q);
        EXPECT_TRUE(Has(q.out["message"], std::string("stray byte(s) before the reply: ") + glitch)) << Why(q);
        const Cli m = RunCli({"modify", "--port", cam.Path(), "--to", "34", "--fast"});
        EXPECT_EQ(m.out["result"], "modified") << glitch << Why(m);
        const Cli s = RunCli({"survey", "--port", cam.Path(), "--fast"});
        EXPECT_EQ(Addresses(s.out["cameras"]), std::vector<int>{34}) << glitch << Why(s);
    }
}

TEST_F(CliDirtyLine, OurOwnEchoIsNoCameraAnywhere) {
    // An adapter that echoes, --echo not given: the check of the new address must not take our own
    // query for a camera there; the command says what to do and writes nothing.
    CCamsim cam({"--address", "18", "--echo", "--log", "/dev/stdout"});
    const Cli m = RunCli({"modify", "--port", cam.Path(), "--to", "41", "--fast"});
    EXPECT_EQ(m.out["result"], "echo") << Why(m);
    EXPECT_TRUE(Has(m.out["message"], "run again with --echo")) << Why(m);
    EXPECT_FALSE(Writes(FramesHeard(cam)));
    const Cli ok = RunCli({"modify", "--port", cam.Path(), "--to", "41", "--fast", "--echo"});
    EXPECT_EQ(ok.out["result"], "modified") << Why(ok);
}

TEST_F(CliDirtyLine, MonitorSaysItHearsOtherTrafficNotAWrongRate) {
    CCamsim cam({"--no-camera", "--poller", "100"});
    const Cli c = RunCli({"monitor", "--port", cam.Path(), "--seconds", "2"});
    EXPECT_EQ(c.run.exitCode, 0) << Why(c);
    EXPECT_EQ(c.out["power_on"], "other_traffic") << Why(c);
    EXPECT_EQ(c.out["line"]["state"], "traffic") << Why(c);
    EXPECT_EQ(c.out["line"]["framing"], "modbus_rtu") << Why(c);
    EXPECT_TRUE(Has(c.out["message"], "other traffic on the line")) << Why(c);
    for (const json& v : c.out["verdicts"])
        EXPECT_EQ(v, "other traffic on the line (another device's frames), no power-on text");
    EXPECT_EQ(c.run.err.find(u8"波特率可能不正确"), std::string::npos) << Why(c);
}

TEST_F(CliDirtyLine, EveryCommandEndsWithinItsBoundOrItsTimeout) {
    CCamsim cam({"--no-camera", "--poller", "100"});
    struct Case {
        std::vector<std::string> args;
        const char* result;
    };
    const Case cases[] = {
        {{"query", "--port", cam.Path(), "--timeout", "1.5"}, "timed_out"},
        {{"survey", "--port", cam.Path(), "--timeout", "1.5"}, "timed_out"},
        {{"modify", "--port", cam.Path(), "--to", "7", "--timeout", "1.5"}, "timed_out"},
        {{"find", "--ports", cam.Path(), "--timeout", "1.5"}, "timed_out"},
        {{"query", "--port", cam.Path(), "--fast"}, "not_found"},
    };
    for (const Case& k : cases) {
        const Cli c = RunCli(k.args);
        EXPECT_EQ(c.run.exitCode, 1) << k.args[0] << Why(c);
        EXPECT_EQ(c.out["result"], k.result) << k.args[0] << Why(c);
        ASSERT_TRUE(c.out["bound_ms"].is_number()) << k.args[0] << Why(c);
        EXPECT_LE(c.out["elapsed_ms"].get<int>(), c.out["bound_ms"].get<int>() + 200) << k.args[0] << Why(c);
        if (std::string(k.result) == "timed_out") {
            EXPECT_EQ(c.out["bound_ms"], 1500) << k.args[0];
            EXPECT_TRUE(Has(c.out["message"], "time ran out")) << k.args[0] << Why(c);
        }
    }
}

TEST_F(CliDirtyLine, ATimeoutThatIsNoTimeIsRefusedFirst) {
    for (const char* bad : {"0", "-1", "nan", "inf", "1e308", "5s"}) {
        for (const char* command : {"query", "find"}) {
            const bool find = std::string(command) == "find";
            const std::vector<std::string> args = {
                ZARVIK_CLI_PATH, command, "--timeout", bad, find ? "--ports" : "--port", "/dev/null"};
            const ProcessResult r = RunProcess(args, CLI_LIMIT_MS);
            EXPECT_EQ(r.exitCode, 2) << command << " --timeout " << bad << "\n" << r.err;
            EXPECT_NE(r.err.find("--timeout"), std::string::npos) << command << " " << bad << ": " << r.err;
        }
    }
}

TEST_F(CliDirtyLine, FindOnALineThatNeverPausesSaysSo) {
    CCamsim cam({"--no-camera", "--stream"});
    // Its own bound over five rates (152 s) is longer than this harness waits for a program: the
    // command is given one that ends it first.
    const Cli c = RunCli({"find", "--timeout", "60", "--ports", cam.Path()});
    EXPECT_EQ(c.run.exitCode, 1) << Why(c);
    EXPECT_EQ(c.out["found"], json::array()) << Why(c);
    // A loaded machine can pause the simulator's noise for longer than the quiet gap: the line is
    // then quiet for a moment, the scan goes on, every step is hit, and the bound ends it.
    if (c.out["result"] == "timed_out") return;
    EXPECT_EQ(c.out["result"], "line_busy") << Why(c);
    ASSERT_EQ(c.out["tried"].size(), 1u) << Why(c);
    EXPECT_EQ(c.out["tried"][0]["outcome"], "line_busy") << Why(c);
    EXPECT_TRUE(Has(c.out["tried"][0]["message"], "the line never went quiet")) << Why(c);
}

TEST_F(CliDirtyLine, AMoveThatIsNotVerifiedLeavesItsAddressTaken) {
    // Every camera acknowledges the write but keeps its address: each move is not verified. The
    // address it was given counts as taken all the same (the camera may hold it), so the next camera
    // is never written the same one: two cameras on one address could only be parted by unplugging.
    CCamsim cam({"--late-address", "18", "--late-address", "19", "--plug-in-ms", "3000", "--keep-address"});
    CBackgroundProcess cli({ZARVIK_CLI_PATH, "modify", "--port", cam.Path(), "--next", "41", "--fast"});
    const std::string first = cli.ReadLine(40000);
    const std::string second = cli.ReadLine(20000);
    EXPECT_EQ(first.rfind("18 -> 41 not verified", 0), 0u) << first;
    EXPECT_EQ(second.rfind("19 -> 42 not verified", 0), 0u) << second;
    std::string rest;
    EXPECT_EQ(cli.Interrupt(&rest, 20000), 130) << rest;
}

}  // namespace
