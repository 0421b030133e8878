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
// code, and no crash while the port closes (the monitor thread must end before the host goes). The
// commands that talk listen first and send nothing onto a line that never pauses.
void ExpectEveryCommandEndsCleanly(const char* noise) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        // Each accepted result with its words.
        std::vector<std::pair<std::string, std::string>> outcomes;
    };
    const Case cases[] = {
        // The commands that talk listen first and find the line never quiet. A loaded machine can
        // pause the simulator's noise for longer than the quiet gap (10 ms): the line is then quiet
        // for a moment and the command rightly goes on, to meet the noise inside its scan, where
        // every step is hit and asked again until the command's bound; what it must never do is
        // take noise for a camera, or run past its bound.
        {{"query"}, 1, {{"line_busy", "The line never went quiet"}, {"timed_out", "time ran out"}}},
        {{"survey"},
         1,
         {{"line_busy", "The line never went quiet"},
          {"surveyed", "No camera answered cleanly"},
          {"timed_out", "time ran out"}}},
        {{"modify", "--to", "7"}, 1, {{"line_busy", "The line never went quiet"}, {"timed_out", "time ran out"}}},
        {{"monitor", "--seconds", "1"}, 0, {{"monitored", "power-on check(s)"}}},
    };
    for (const Case& k : cases) {
        CCamsim cam({"--no-camera", noise, "--log", "/dev/stdout"});
        const Cli c = RunCli(With(k.args, cam.Path()));
        EXPECT_EQ(c.run.exitCode, k.exitCode) << noise << " " << k.args[0] << Why(c);
        if (k.args[0] == "survey") {
            EXPECT_EQ(c.out["cameras"], json::array()) << noise << Why(c);
        }
        if (k.args[0] != "monitor") {
            EXPECT_TRUE(!c.out.contains("address") || c.out["address"].is_null()) << noise << Why(c);
        }
        // Within its bound (a second for the port's close and the result).
        const int boundMs =
            c.out.contains("bound_ms") && c.out["bound_ms"].is_number() ? c.out["bound_ms"].get<int>() : WHOLE_SCAN_MS;
        EXPECT_LT(c.out["elapsed_ms"].get<int>(), boundMs + 1000) << noise << " " << k.args[0];
        const auto it = std::find_if(k.outcomes.begin(), k.outcomes.end(), [&c](const auto& o) {
            return c.out["result"] == o.first && Has(c.out["message"], o.second);
        });
        EXPECT_NE(it, k.outcomes.end()) << noise << " " << k.args[0] << Why(c);
        if (k.args[0] == "monitor") continue;
        // Where the listen found the line never quiet, nothing was sent: the simulator logs every
        // frame it heard (on its stdout here, after the pty's path), and heard none.
        if (!Has(c.out["message"], "before the first query; nothing was sent")) continue;
        EXPECT_EQ(c.out["line"]["state"], "never_quiet") << noise << " " << k.args[0];
        std::string logged, line;
        while (!(line = cam.Process().ReadLine(200)).empty()) logged += line + "\n";
        EXPECT_EQ(logged.find(" rx 56"), std::string::npos) << noise << " " << k.args[0] << ": " << logged;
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
    constexpr int LOAD_SLACK_MS = 2000;
    for (const Case& k : cases) {
        std::vector<std::string> flags = k.camsim;
        flags.insert(flags.end(), {"--vanish-after-ms", std::to_string(VANISH_MS)});
        CCamsim cam(flags);
        const Cli c = RunCli(With(k.args, cam.Path()));
        EXPECT_EQ(c.run.exitCode, 3) << k.name << Why(c);
        EXPECT_EQ(c.out["result"], "port_lost") << k.name;
        EXPECT_TRUE(Has(c.out["message"], "The port went away")) << k.name << Why(c);
        // Within a second of the loss, as the README says, and the slack a loaded machine needs: what
        // this catches is a command that runs on after its port went away.
        EXPECT_LT(c.out["elapsed_ms"].get<int>(), VANISH_MS + 1000 + LOAD_SLACK_MS) << k.name << ": ended soon after";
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
    struct Case {
        const char* pace;
        int below;
    };
    const Case cases[] = {{"", 254}, {"--fast", 250}};
    for (const Case& k : cases) {
        CCamsim cam({"--address", std::to_string(k.below), "--address", "255", "--reply-delay-ms", "60"});
        std::vector<std::string> args = {"survey", "--port", cam.Path()};
        if (*k.pace) args.push_back(k.pace);
        const Cli s = RunCli(args);
        EXPECT_EQ(s.run.exitCode, 0) << k.pace << Why(s);
        EXPECT_EQ(Addresses(s.out["cameras"]), (std::vector<int>{k.below, 255})) << k.pace << Why(s);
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
        {"no reset reply", {"--no-reset-reply"}, "no reply to the reset"},
        // The reply comes 700 ms late, after the power-on text: a reply to nothing, not the verdict.
        {"a reset reply later than the power-on text", {"--reset-reply-delay-ms", "700"}, "no reply to the reset"},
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

TEST_F(CliFault, AWriteOrResetReplyMayNameAnyAddress) {
    // Byte 1 of the write and reset replies is any byte: 0, the new address, another camera's. The
    // move's truth is the camera answering at the new address after its power-on.
    for (const char* byte1 : {"0", "5", "7"}) {
        CCamsim cam({"--address", "18", "--done-reply-address", byte1});
        const Cli m = RunCli({"modify", "--port", cam.Path(), "--to", "5", "--fast"});
        EXPECT_EQ(m.run.exitCode, 0) << byte1 << Why(m);
        EXPECT_EQ(m.out["result"], "modified") << byte1 << Why(m);
        EXPECT_EQ(m.out["power_on"], "ok") << byte1 << Why(m);
        const Cli q = RunCli({"query", "--port", cam.Path(), "--fast"});
        EXPECT_EQ(q.out["address"], 5) << byte1 << Why(q);
    }
}

TEST_F(CliFault, CtrlCAfterTheWriteSaysWhatWasSentWhere) {
    // The camera at 0 is found at once; it sends no power-on text after its reset, so the modify is
    // still waiting for one (5 s) when Ctrl-C arrives.
    CCamsim cam({"--address", "0", "--banner", ""});
    const Cli m = RunCli({"modify", "--port", cam.Path(), "--to", "5"}, 2500);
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
        if (std::string(command) == "monitor") args.insert(args.end(), {"--seconds", "6"});  // the rate found within it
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
        // A camera that answers no query with a reply but its first with two bytes of noise: they
        // come when the command asks, however late a loaded machine starts it.
        {"garbage",
         {"--truncate", "0", "--stray", "AA BB"},
         "2 byte(s) came back, none of them a valid reply: a wrong baud rate, noise, or the A and B lines swapped."},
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
