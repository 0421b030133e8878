// zarvik-cli under the faults of the field, each staged by a zarvik-camsim knob over a pty: a busy
// line, a port that goes away, a late reply at the top of the range, a faulty reset, a reply from
// another camera, a camera at another rate, an address already held, and a line that stays silent.
#include "CliRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr int CLI_LIMIT_MS = 60000;
// A scan of every address at the default step: anything that ends well before has not scanned on.
constexpr int WHOLE_SCAN_MS = 256 * 30;

Cli RunCli(std::vector<std::string> args, int interruptAfterMs = -1) {
    return ::RunCli(std::move(args), CLI_LIMIT_MS, interruptAfterMs);
}

std::vector<std::string> With(std::vector<std::string> args, const std::string& port) {
    args.insert(args.begin() + 1, {"--port", port});
    return args;
}

class CliFault : public ::testing::Test {};

// Bytes that never stop: every command still ends by itself, with its one JSON object and its exit
// code, and no crash while the port closes (the monitor thread must end before the host goes).
void ExpectEveryCommandEndsCleanly(const char* noise) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        // Each accepted result with its words. Noise can hold a reply's pattern by chance: a query
        // then sees the line go on and names no camera.
        std::vector<std::pair<std::string, std::string>> outcomes;
    };
    const Case cases[] = {
        {{"query"},
         1,
         {{"stalled", "Stalled: the query reply was not valid"},
          {"line_busy", "The line never went quiet after a reply from "}}},
        {{"survey"}, 1, {{"line_busy", "The line never went quiet (at address "}}},
        {{"monitor", "--seconds", "1"}, 0, {{"monitored", "power-on check(s)"}}},
    };
    for (const Case& k : cases) {
        CCamsim cam({"--no-camera", noise});
        const Cli c = RunCli(With(k.args, cam.Path()));
        EXPECT_EQ(c.run.exitCode, k.exitCode) << noise << " " << k.args[0] << Why(c);
        EXPECT_LT(c.out["elapsed_ms"].get<int>(), WHOLE_SCAN_MS) << noise << " " << k.args[0];
        const auto it = std::find_if(k.outcomes.begin(), k.outcomes.end(), [&c](const auto& o) {
            return c.out["result"] == o.first && Has(c.out["message"], o.second);
        });
        EXPECT_NE(it, k.outcomes.end()) << noise << " " << k.args[0] << Why(c);
    }
}

TEST_F(CliFault, ABusyLineEndsEveryCommandCleanly) { ExpectEveryCommandEndsCleanly("--stream"); }

// Needs the serial channel to see its stop between bytes: a flood keeps the input queue full.
TEST_F(CliFault, AFloodEndsEveryCommandCleanly) { ExpectEveryCommandEndsCleanly("--flood"); }

TEST_F(CliFault, ALostPortEndsTheCommandWithPortLost) {
    struct Case {
        const char* name;
        std::vector<std::string> camsim;
        std::vector<std::string> args;
        std::vector<int> cameras;  // survey: what was found before the port went
    };
    const Case cases[] = {
        {"query", {"--no-camera"}, {"query"}, {}},
        {"query --baud auto tries no further rate", {"--no-camera"}, {"query", "--baud", "auto"}, {}},
        {"modify", {"--no-camera"}, {"modify", "--to", "5"}, {}},
        {"survey after a camera answered", {"--address", "0", "--address", "250"}, {"survey"}, {0}},
        {"monitor", {}, {"monitor"}, {}},
    };
    constexpr int VANISH_MS = 1000;
    for (const Case& k : cases) {
        std::vector<std::string> flags = k.camsim;
        flags.insert(flags.end(), {"--vanish-after-ms", std::to_string(VANISH_MS)});
        CCamsim cam(flags);
        const Cli c = RunCli(With(k.args, cam.Path()));
        EXPECT_EQ(c.run.exitCode, 3) << k.name << Why(c);
        EXPECT_EQ(c.out["result"], "port_lost") << k.name;
        EXPECT_TRUE(Has(c.out["message"], "The port went away")) << k.name << Why(c);
        EXPECT_LT(c.out["elapsed_ms"].get<int>(), VANISH_MS + 1000) << k.name << ": ended within a second";
        if (k.args[0] == "query" || k.args[0] == "survey") {
            const int last = c.out.is_object() ? c.out.value("last_address", -1) : -1;
            EXPECT_GT(last, 0) << k.name << ": how far the scan came";
            EXPECT_LT(last, 255) << k.name;
        }
        if (k.args[0] == "survey") {
            EXPECT_EQ(Addresses(c.out["cameras"]), k.cameras) << k.name << Why(c);
        }
        if (k.args.size() > 1 && k.args[1] == "--baud") {
            EXPECT_EQ(c.out["bauds_tried"], json::array({38400})) << k.name;
        }
    }
}

TEST_F(CliFault, ALateReplyAtTheTopOfTheRangeIsFound) {
    // 60 ms late: the reply of 255 comes after the last step has ended.
    {
        CCamsim cam({"--address", "255", "--reply-delay-ms", "60"});
        const Cli q = RunCli({"query", "--port", cam.Path()});
        EXPECT_EQ(q.run.exitCode, 0) << Why(q);
        EXPECT_EQ(q.out["address"], 255) << Why(q);
    }
    for (const char* pace : {"--fast", ""}) {
        CCamsim cam({"--address", "254", "--address", "255", "--reply-delay-ms", "60"});
        std::vector<std::string> args = {"survey", "--port", cam.Path()};
        if (*pace) args.push_back(pace);
        const Cli s = RunCli(args);
        EXPECT_EQ(s.run.exitCode, 0) << pace << Why(s);
        EXPECT_EQ(Addresses(s.out["cameras"]), (std::vector<int>{254, 255})) << pace << Why(s);
    }
}

TEST_F(CliFault, ModifyFindsOutWhetherTheCameraMovedWhenTheResetReplyIsWrong) {
    struct Case {
        const char* name;
        std::vector<std::string> camsim;
        const char* why;
    };
    // The camera restarts at the new address in every case; only its reset reply goes wrong.
    const Case cases[] = {
        {"no reset reply: the power-on text comes instead",
         {"--no-reset-reply"},
         "wrong reply to the reset: 0D 0A 56 65 72"},
        {"a reset reply later than the power-on text",
         {"--reset-reply-delay-ms", "700"},
         "wrong reply to the reset: 0D 0A"},
    };
    for (const Case& k : cases) {
        CCamsim cam(k.camsim);
        const Cli m = RunCli({"modify", "--port", cam.Path(), "--to", "5", "--fast"});
        EXPECT_EQ(m.run.exitCode, 0) << k.name << Why(m);
        EXPECT_EQ(m.out["result"], "modified") << k.name;
        EXPECT_TRUE(Has(m.out["message"], k.why)) << k.name << Why(m);
        EXPECT_TRUE(Has(m.out["message"], "a query at 5 confirmed the move")) << k.name << Why(m);
        const Cli q = RunCli({"query", "--port", cam.Path(), "--fast"});
        EXPECT_EQ(q.out["address"], 5) << k.name << Why(q);
    }
    // A camera that did not take the address: the truth is that nobody knows where it answers.
    CCamsim stuck({"--no-reset-reply", "--keep-address"});
    const Cli m = RunCli({"modify", "--port", stuck.Path(), "--to", "5", "--fast"});
    EXPECT_EQ(m.run.exitCode, 1) << Why(m);
    EXPECT_EQ(m.out["result"], "unknown") << Why(m);
    EXPECT_TRUE(Has(m.out["message"], "the new address 5 does not answer")) << Why(m);
    EXPECT_TRUE(Has(m.out["message"], "try 5 and 18")) << Why(m);
}

TEST_F(CliFault, ModifyRefusesAReplyThatNamesAnotherCamera) {
    CCamsim cam({"--address", "18", "--done-reply-address", "7"});
    const Cli m = RunCli({"modify", "--port", cam.Path(), "--to", "5", "--fast"});
    EXPECT_EQ(m.run.exitCode, 1) << Why(m);
    EXPECT_EQ(m.out["result"], "foreign_reply");
    EXPECT_TRUE(Has(m.out["message"], "The reply to the address write named 007  (0x07)")) << Why(m);
    // It stopped before the reset: the camera still answers at its old address.
    const Cli q = RunCli({"query", "--port", cam.Path(), "--fast"});
    EXPECT_EQ(q.out["address"], 18) << Why(q);
}

TEST_F(CliFault, CtrlCAfterTheWriteSaysWhatWasSentWhere) {
    // The camera at 0 is found at once; its reset reply never comes, so the modify is still waiting
    // on it when Ctrl-C arrives.
    CCamsim cam({"--address", "0", "--no-reset-reply"});
    const Cli m = RunCli({"modify", "--port", cam.Path(), "--to", "5"}, 800);
    EXPECT_EQ(m.out["result"], "interrupted") << Why(m);
    EXPECT_TRUE(Has(m.out["message"],
                    "after the address write (new address 005  (0x05)) and the reset were sent "
                    "to 000  (0x00)"))
        << Why(m);
}

TEST_F(CliFault, AutoBaudTakesOnlyACameraForAnAnswer) {
    // The camera runs at 9600 and powers up while 38400 is tried: its text arrives garbled there.
    for (const char* command : {"query", "monitor"}) {
        CCamsim cam({"--address", "18", "--baud", "9600", "--power-on", "--power-on-delay-ms", "300"});
        std::vector<std::string> args = {command, "--port", cam.Path(), "--baud", "auto", "--fast"};
        if (std::string(command) == "monitor") args.insert(args.end(), {"--seconds", "0.5"});
        const Cli c = RunCli(args);
        EXPECT_EQ(c.run.exitCode, 0) << command << Why(c);
        EXPECT_EQ(c.out["baud"], 9600) << command << Why(c);
        EXPECT_EQ(c.out["address"], 18) << command;
        EXPECT_EQ(c.out["bauds_tried"], json::array({38400, 9600})) << command;
        EXPECT_NE(c.run.err.find("at 38400 baud, but no valid reply"), std::string::npos) << command << Why(c);
    }
}

TEST_F(CliFault, ModifyRefusesAnAddressAnotherCameraHolds) {
    CCamsim cam({"--address", "18", "--address", "30"});
    const Cli m = RunCli({"modify", "--port", cam.Path(), "--to", "30", "--fast"});
    EXPECT_EQ(m.run.exitCode, 1) << Why(m);
    EXPECT_EQ(m.out["result"], "refused");
    EXPECT_TRUE(Has(m.out["message"], "Address 30 is already held by a camera on the bus")) << Why(m);
    const Cli s = RunCli({"survey", "--port", cam.Path(), "--fast"});
    EXPECT_EQ(Addresses(s.out["cameras"]), (std::vector<int>{18, 30})) << "nothing was written" << Why(s);

    // The camera's own address is no other camera's.
    CCamsim alone({"--address", "30"});
    const Cli same = RunCli({"modify", "--port", alone.Path(), "--to", "30", "--fast"});
    EXPECT_EQ(same.out["result"], "modified") << Why(same);
}

TEST_F(CliFault, NoCameraSaysWhetherAnyByteCameBack) {
    struct Case {
        const char* name;
        std::vector<std::string> camsim;
        const char* hint;
    };
    const Case cases[] = {
        {"silence", {"--no-camera"}, "No byte came back: check the wiring, the camera's power and the A/B lines."},
        // A camera that answers no query but sends two bytes of noise, well into the scan (the fast
        // scan takes about 2 s), so that a slow start of the command cannot miss them.
        {"garbage",
         {"--truncate", "0", "--power-on", "--power-on-delay-ms", "900", "--banner", "\\xAA\\xBB"},
         "2 byte(s) came back, none of them a valid reply: a wrong baud rate, or the A and B lines swapped."},
    };
    for (const Case& k : cases) {
        CCamsim cam(k.camsim);
        const Cli c = RunCli({"query", "--port", cam.Path(), "--fast"});
        EXPECT_EQ(c.run.exitCode, 1) << k.name << Why(c);
        EXPECT_EQ(c.out["result"], "not_found") << k.name;
        EXPECT_TRUE(Has(c.out["message"], k.hint)) << k.name << Why(c);
    }
}

}  // namespace
