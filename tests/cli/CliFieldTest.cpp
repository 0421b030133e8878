// zarvik-cli's field features against zarvik-camsim over pseudo-terminals: the survey, --fast,
// --baud auto, --echo, modify --verify and batch addressing, each against the simulator's knobs.
#include "CliRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr int CLI_LIMIT_MS = 60000;

Cli RunCli(std::vector<std::string> args, int interruptAfterMs = -1) {
    return ::RunCli(std::move(args), CLI_LIMIT_MS, interruptAfterMs);
}

class CliField : public ::testing::Test {};

TEST_F(CliField, SurveyListsEveryCameraAndReportsACollision) {
    // Two cameras share address 18; the others answer alone. Both step lengths must see the same bus.
    CCamsim cam({"--address", "0", "--address", "18", "--address", "18", "--address", "77", "--address", "255"});
    for (const char* pace : {"--fast", ""}) {
        std::vector<std::string> args = {"survey", "--port", cam.Path()};
        if (*pace) args.push_back(pace);
        const Cli c = RunCli(args);
        EXPECT_EQ(c.run.exitCode, 1) << pace << ": a fault was seen\n" << Why(c);
        EXPECT_EQ(c.out["result"], "surveyed") << pace;
        EXPECT_EQ(Addresses(c.out["cameras"]), (std::vector<int>{0, 77, 255})) << pace << Why(c);
        ASSERT_EQ(Addresses(c.out["faults"]), (std::vector<int>{18})) << pace << Why(c);
        EXPECT_EQ(c.out["faults"][0]["message"], "duplicate address or line fault at 18");
        EXPECT_EQ(c.out["faults"][0]["rx_hex"].get<std::string>().rfind("76 76 12 12 11 11", 0), 0u) << pace;
        EXPECT_EQ(c.out["cameras"][1]["version"], "ZRVK-1 1.00");
        EXPECT_EQ(c.out["baud"], 38400);
        EXPECT_TRUE(Has(c.out["message"], "duplicate address or line fault at 18")) << pace;
    }
}

TEST_F(CliField, SurveyJudgesEachReplyForTheCameraThatSentIt) {
    struct Case {
        const char* name;
        std::vector<std::string> camsim;
        std::vector<int> cameras, faults;
        bool fast = true;
    };
    // A reply of 136 bytes (35 ms at 38400) outlasts the 30 ms step: the host must wait for the line
    // to go quiet, or the tail would spill into the next address as a fault there (at the default
    // step: a fast step's 7 ms window is shorter than a loaded machine may take to hand the first
    // byte over, and the burst then looks like another device's). A camera
    // that answers 40 ms late at the 30 ms step answers in the step of the next camera: still its own
    // reply (at the default step: a loaded simulator that reads two queries 7 ms apart at once times
    // both replies alike, and they collide). A camera's power-on text is no answer.
    const Case cases[] = {
        {"cut short", {"--address", "5", "--truncate", "9"}, {}, {5}},
        {"longer than a step", {"--address", "5", "--extra", "120"}, {}, {5}, false},
        {"answering late", {"--address", "5", "--address", "6", "--reply-delay-ms", "40"}, {5, 6}, {}, false},
        // One stray byte after a whole reply (the line settling as the camera lets go): a camera.
        {"a glitch byte after the reply", {"--address", "5", "--extra", "1"}, {5}, {}},
        // Its power-on text falls into some step of the survey: no answer, and no fault either.
        {"powering on meanwhile", {"--address", "77", "--power-on", "--power-on-delay-ms", "1000"}, {77}, {}},
    };
    for (const Case& k : cases) {
        CCamsim cam(k.camsim);
        std::vector<std::string> args = {"survey", "--port", cam.Path()};
        if (k.fast) args.push_back("--fast");
        const Cli c = RunCli(args);
        EXPECT_EQ(Addresses(c.out["cameras"]), k.cameras) << k.name << Why(c);
        EXPECT_EQ(Addresses(c.out["faults"]), k.faults) << k.name << Why(c);
    }
}

TEST_F(CliField, SurveyWithoutAnyCameraIsNotFound) {
    CCamsim cam({"--no-camera"});
    const Cli c = RunCli({"survey", "--port", cam.Path(), "--fast", "--baud", "115200"});
    EXPECT_EQ(c.run.exitCode, 1) << Why(c);
    EXPECT_EQ(c.out["result"], "not_found");
    EXPECT_EQ(c.out["cameras"], json::array());
    EXPECT_EQ(c.out["baud"], 115200);
}

TEST_F(CliField, FastQueryAndModifyFindTheCameraInFastSteps) {
    CCamsim cam({"--address", "200"});
    const Cli q = RunCli({"query", "--port", cam.Path(), "--fast"});
    ASSERT_EQ(q.run.exitCode, 0) << Why(q);
    EXPECT_EQ(q.out["address"], 200);
    // Each fast step at 38400 lasts at least 6 of its 7 ms (the loop's clock counts whole ms).
    EXPECT_GE(q.out["elapsed_ms"].get<int>(), 200 * 6);
    const Cli m = RunCli({"modify", "--port", cam.Path(), "--fast", "--to", "3", "--verify"});
    EXPECT_EQ(m.run.exitCode, 0) << Why(m);
    EXPECT_EQ(m.out["result"], "verified") << Why(m);
}

TEST_F(CliField, BaudAutoFindsTheRateTheCameraUses) {
    CCamsim cam({"--address", "18", "--baud", "9600"});
    struct Case {
        std::vector<std::string> args;
        const char* result;
    };
    const Case cases[] = {
        {{"query"}, "found"},
        {{"survey"}, "surveyed"},
        {{"modify", "--to", "18", "--verify"}, "verified"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = k.args;
        args.insert(args.end(), {"--port", cam.Path(), "--baud", "auto", "--fast"});
        const Cli c = RunCli(args);
        EXPECT_EQ(c.out["result"], k.result) << k.args[0] << Why(c);
        EXPECT_EQ(c.out["baud"], 9600) << k.args[0];
        EXPECT_EQ(c.out["baud_auto"], true) << k.args[0];
        EXPECT_EQ(c.out["bauds_tried"], json::array({38400, 9600})) << k.args[0] << ": 38400 first";
        EXPECT_NE(c.run.err.find("9600 baud answered"), std::string::npos) << k.args[0] << Why(c);
    }
    // The monitor learns the rate from a query, then watches the line at it, all within --seconds.
    const Cli m = RunCli({"monitor", "--port", cam.Path(), "--baud", "auto", "--fast", "--seconds", "6"});
    EXPECT_EQ(m.out["result"], "monitored") << Why(m);
    EXPECT_EQ(m.out["baud"], 9600);
}

TEST_F(CliField, BaudAutoSaysSoWhenNoRateAnswers) {
    CCamsim cam({"--no-camera"});
    const Cli c = RunCli({"query", "--port", cam.Path(), "--baud", "auto", "--fast"});
    EXPECT_EQ(c.run.exitCode, 1) << Why(c);
    EXPECT_EQ(c.out["result"], "not_found");
    EXPECT_EQ(c.out["bauds_tried"], json::array({38400, 9600, 19200, 57600, 115200}));
    EXPECT_EQ(c.out["baud"], nullptr) << "no rate is in use";
    EXPECT_EQ(c.out["message"],
              "No camera answered at any of the five baud rates (38400, 9600, 19200, 57600, 115200). "
              "No byte came back: check the wiring, the camera's power and the A/B lines.");
}

TEST_F(CliField, AnEchoingAdapterWorksWithEchoAndIsPointedOutWithout) {
    CCamsim cam({"--address", "18", "--echo"});
    const Cli q = RunCli({"query", "--port", cam.Path(), "--echo", "--fast"});
    EXPECT_EQ(q.out["result"], "found") << Why(q);
    EXPECT_EQ(q.out["address"], 18);
    const Cli s = RunCli({"survey", "--port", cam.Path(), "--echo", "--fast"});
    EXPECT_EQ(Addresses(s.out["cameras"]), std::vector<int>{18}) << Why(s);
    EXPECT_EQ(s.out["faults"], json::array());
    const Cli m = RunCli({"modify", "--port", cam.Path(), "--echo", "--to", "9", "--verify"});
    EXPECT_EQ(m.out["result"], "verified") << Why(m);

    struct Case {
        const char* command;
        const char* result;
    };
    for (const Case& k : {Case{"query", "echo"}, Case{"survey", "echo"}}) {
        const Cli c = RunCli({k.command, "--port", cam.Path(), "--fast"});
        EXPECT_EQ(c.run.exitCode, 1) << k.command;
        EXPECT_EQ(c.out["result"], k.result) << k.command << Why(c);
        EXPECT_EQ(c.out["echo_detected"], true) << k.command;
        EXPECT_TRUE(Has(c.out["message"], "run again with --echo")) << k.command << Why(c);
    }
}

TEST_F(CliField, VerifyPassesOnlyWhenTheNewAddressAloneAnswers) {
    {
        CCamsim cam({"--address", "18"});
        const Cli c = RunCli({"modify", "--port", cam.Path(), "--to", "5", "--verify"});
        EXPECT_EQ(c.run.exitCode, 0) << Why(c);
        EXPECT_EQ(c.out["result"], "verified");
        EXPECT_EQ(c.out["message"].get<std::string>().rfind("18 -> 5 verified", 0), 0u) << Why(c);
        EXPECT_EQ(c.out["power_on"], "ok");
    }
    {
        // Another camera already holds 30 and the move is forced: after it the two answer together.
        CCamsim cam({"--address", "18", "--address", "30"});
        const Cli c = RunCli({"modify", "--port", cam.Path(), "--to", "30", "--verify", "--fast", "--force"});
        EXPECT_EQ(c.run.exitCode, 1) << Why(c);
        EXPECT_EQ(c.out["result"], "not_verified");
        EXPECT_TRUE(Has(c.out["message"], "18 -> 30 not verified: duplicate address or line fault at 30")) << Why(c);
    }
}

TEST_F(CliField, BatchGivesEachLateCameraTheNextAddress) {
    // 40 is on the bus from the start; two cameras at the factory address 18 and at 19 are plugged
    // in later, when the first survey of the bus (7.7 s) is over. The default step: a reply a
    // loaded machine delays past a fast step's 56 ms would hide 40 from that first survey, and the
    // batch would then hand 41 to it.
    CCamsim cam({"--address", "40", "--late-address", "18", "--late-address", "19", "--plug-in-ms", "10000"});
    CBackgroundProcess cli({ZARVIK_CLI_PATH, "modify", "--port", cam.Path(), "--next", "41"});
    EXPECT_EQ(cli.ReadLine(60000), "18 -> 41 verified");
    EXPECT_EQ(cli.ReadLine(30000), "19 -> 42 verified");
    std::string rest;
    EXPECT_EQ(cli.Interrupt(&rest, 20000), 130) << rest;
    EXPECT_NE(rest.find("Interrupted: addressed 18 -> 41, 19 -> 42."), std::string::npos) << rest;

    const Cli s = RunCli({"survey", "--port", cam.Path()});
    EXPECT_EQ(Addresses(s.out["cameras"]), (std::vector<int>{40, 41, 42})) << Why(s);
}

TEST_F(CliField, BatchRefusesAnAddressACameraHolds) {
    CCamsim cam({"--address", "41"});
    const Cli c = RunCli({"modify", "--port", cam.Path(), "--next", "41", "--fast"});
    EXPECT_EQ(c.run.exitCode, 1) << Why(c);
    EXPECT_EQ(c.out["result"], "refused");
    EXPECT_TRUE(Has(c.out["message"], "Address 41 is already held by a camera on the bus")) << Why(c);
    EXPECT_EQ(c.out["moves"], json::array());
}

TEST_F(CliField, CtrlCDuringASurveyClosesThePortAndKeepsWhatWasFound) {
    CCamsim cam({"--address", "0", "--watch-close"});
    const Cli c = RunCli({"survey", "--port", cam.Path()}, 1500);
    EXPECT_EQ(c.run.exitCode, 130) << Why(c);
    EXPECT_EQ(c.out["result"], "interrupted");
    EXPECT_EQ(Addresses(c.out["cameras"]), std::vector<int>{0}) << Why(c);
    EXPECT_TRUE(Has(c.out["message"], "Interrupted during the survey, at address")) << Why(c);
    EXPECT_EQ(cam.Process().ReadLine(5000), "closed");
}

TEST_F(CliField, FieldOptionsAreCheckedBeforeThePortIsTouched) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"modify with neither --to nor --next", {"modify", "--port", "/dev/null"}},
        {"--to and --next together", {"modify", "--port", "/dev/null", "--to", "3", "--next", "4"}},
        {"--next above 255", {"modify", "--port", "/dev/null", "--next", "256"}},
        {"a batch cannot guess the baud", {"modify", "--port", "/dev/null", "--next", "4", "--baud", "auto"}},
        {"survey without --port", {"survey"}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = k.args;
        args.insert(args.begin(), ZARVIK_CLI_PATH);
        const ProcessResult r = RunProcess(args, CLI_LIMIT_MS);
        EXPECT_EQ(r.exitCode, 2) << k.name << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("zarvik-cli: ", 0), 0u) << k.name << ": " << r.err;
    }
}

}  // namespace
