// The JSON object of each command: a schema version, and only the keys of that command, however
// much else the outcome happens to hold.
#include "cli/host/CliOutcome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace {

using nlohmann::json;
using Keys = std::set<std::string>;

// An outcome with every field filled in, as a careless command might leave it.
CliOutcome Everything(const char* command) {
    // Values are arbitrary but set, so a key that turns up under the wrong command cannot be
    // hidden by an empty field. The batch flag is left at its default; the key test sets it for
    // each case.
    CliOutcome o;
    o.command = command;
    o.result = RESULT_FOUND;
    o.message = "m";
    o.address = 18;
    o.newAddress = 5;
    o.lastAddress = 200;
    o.elapsedMs = 7;
    o.status = "s";
    o.rxHex = "76 ";
    o.port = "/dev/ttyUSB0";
    o.baud = 38400;
    o.powerOn = POWER_ON_OK;
    o.verdicts = {"v"};
    // Step, code, system text and message, in that order; APortErrorIsAnObjectOfStepCodeAndTexts
    // reads these same values back from the JSON.
    o.portErrors = {PortErrorRecord{"read()", 5, "Input/output error", "port error on /dev/ttyUSB0: ..."}};
    o.ports = {SerialPortInfo{}};
    o.attempts = {FindAttempt{}};
    o.cameras = {SurveyCamera{}};
    o.faults = {SurveyFault{}};
    o.baudAuto = true;
    o.baudsTried = {38400};
    o.echoSeen = true;
    o.moves = {BatchMove{}};
    // A default outcome, so the nesting ends one level down.
    o.steps = {CliOutcome{}};
    return o;
}

// Top-level keys only, whatever their values: a key holding null counts as present. As a set, the
// result does not depend on the order of the keys in the object.
Keys KeysOf(const json& j) {
    Keys k;
    for (auto it = j.begin(); it != j.end(); ++it) k.insert(it.key());
    return k;
}

TEST(JsonResults, EachCommandCarriesItsOwnKeysAndTheSchema) {
    const Keys every = {"schema", "command", "result", "message", "elapsed_ms"};
    const Keys line = {"port",        "baud",          "status", "rx_hex",  "rx_bytes",
                       "port_errors", "echo_detected", "line",   "bound_ms"};
    // Not part of the line group because find and demo carry the line's keys without these two,
    // although Everything fills them in for every command.
    const Keys search = {"baud_auto", "bauds_tried"};
    // Starts from a copy of the keys common to all commands and adds the groups and the command's
    // own. For query that makes 5 + 9 + 2 + 3 = 19 keys.
    const auto with = [&](std::initializer_list<Keys> groups, Keys own) {
        Keys k = every;
        for (const Keys& g : groups) k.insert(g.begin(), g.end());
        k.insert(own.begin(), own.end());
        return k;
    };
    struct Case {
        const char* command;
        // Tells apart the two forms of modify, which share a command name: with batch set, moves
        // takes the place of address, address_text, last_address and power_on.
        bool batch;
        Keys keys;
    };
    const Case cases[] = {
        {"ports", false, with({}, {"ports"})},
        {"query", false, with({line, search}, {"address", "address_text", "last_address"})},
        {"modify", false, with({line, search}, {"address", "address_text", "new_address", "last_address", "power_on"})},
        {"modify", true, with({line, search}, {"new_address", "moves"})},
        {"survey", false, with({line, search}, {"last_address", "cameras", "faults"})},
        {"monitor", false, with({line, search}, {"address", "address_text", "power_on", "verdicts"})},
        {"find", false, with({line}, {"address", "address_text", "found", "tried"})},
        {"demo", false, with({line}, {"address", "address_text", "new_address", "steps"})},
        {"", false, every},  // a usage error before any command was named
    };
    for (const Case& c : cases) {
        CliOutcome o = Everything(c.command);
        o.batch = c.batch;
        const json j = json::parse(ToJson(o));
        // Equality of the sets catches a surplus key as well as a missing one.
        EXPECT_EQ(KeysOf(j), c.keys) << c.command << (c.batch ? " --next" : "");
        EXPECT_EQ(j["schema"], JSON_SCHEMA_VERSION) << c.command;
    }
}

TEST(JsonResults, WhatIsNotKnownIsNullNotMissing) {
    CliOutcome o;
    o.command = "modify";
    o.result = RESULT_NOT_FOUND;
    const json j = json::parse(ToJson(o));
    // at() throws for a missing key, so a key that was dropped fails here instead of passing for
    // null.
    for (const char* key :
         {"address", "address_text", "new_address", "last_address", "power_on", "port", "baud", "line", "bound_ms"})
        EXPECT_TRUE(j.at(key).is_null()) << key;
}

TEST(JsonResults, APortErrorIsAnObjectOfStepCodeAndTexts) {
    CliOutcome o = Everything("query");
    const json e = json::parse(ToJson(o))["port_errors"].at(0);
    EXPECT_EQ(e["step"], "read()");
    EXPECT_EQ(e["code"], 5);
    EXPECT_EQ(e["system_text"], "Input/output error");
    EXPECT_NE(e["message"].get<std::string>().find("/dev/ttyUSB0"), std::string::npos) << e.dump();
}

TEST(JsonResults, APortFieldWithNothingToSayIsNull) {
    CliOutcome o;
    o.command = "ports";
    o.result = RESULT_LISTED;
    SerialPortInfo p;
    p.name = "/dev/ttyS0";
    o.ports = {p};
    const json port = json::parse(ToJson(o))["ports"].at(0);
    EXPECT_EQ(port["name"], "/dev/ttyS0");
    for (const char* key : {"description", "vid_pid", "serial", "product", "manufacturer", "by_id", "latency_ms"})
        EXPECT_TRUE(port.at(key).is_null()) << key << ": " << port.dump();
}

TEST(JsonResults, AUsageErrorNamesNoCommandWhereNoneWasGiven) {
    CliOutcome o;
    o.result = RESULT_USAGE_ERROR;
    o.message = "unknown command";
    const json j = json::parse(ToJson(o));
    EXPECT_TRUE(j["command"].is_null());
    EXPECT_EQ(j["result"], "usage_error");
}

TEST(JsonResults, TheLineObjectSaysWhatTheLineCarried) {
    CliOutcome o;
    o.command = "query";
    o.hasLine = true;
    CLineRecord record;
    const std::vector<std::uint8_t> poll = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    // The bursts begin at 0, 250, 500 and 750, each with a second value 2 higher. The rhythm of
    // 250 expected below is the distance from burst to burst, not the 248 left between them; four
    // bursts of eight bytes give the 32.
    for (int i = 0; i < 4; ++i) record.AddForeign({250 * i, 250 * i + 2, poll, {}});
    // The anomaly is reported word for word and leaves the counts of bytes and bursts as they
    // were.
    record.AddAnomaly("a reply naming 101 came at the step of 2 (76 65 11 00)");
    o.line = record.Summary();
    const json l = json::parse(ToJson(o))["line"];
    EXPECT_EQ(l["state"], "traffic");
    EXPECT_EQ(l["bytes"], 32);
    EXPECT_EQ(l["bursts"], 4);
    EXPECT_EQ(l["rhythm_ms"], 250);
    EXPECT_EQ(l["framing"], "modbus_rtu");
    EXPECT_EQ(l["sample"], "01 03 00 00 00 01 84 0A");
    EXPECT_EQ(l["anomalies"], json::array({"a reply naming 101 came at the step of 2 (76 65 11 00)"}));
    EXPECT_NE(ToWords(o).find("The line carries other traffic"), std::string::npos) << ToWords(o);

    // hasLine is still set, so a record with nothing in it gives an object with the state quiet,
    // where an outcome without a line gives null.
    o.line = CLineRecord().Summary();
    EXPECT_EQ(json::parse(ToJson(o))["line"]["state"], "quiet");
    EXPECT_EQ(json::parse(ToJson(o))["line"]["rhythm_ms"], nullptr);
}

TEST(JsonResults, StepsOfTheDemoAreObjectsOfTheirOwnCommands) {
    CliOutcome demo = Everything("demo");
    CliOutcome query = Everything("query");
    query.steps.clear();
    demo.steps = {query};
    const json j = json::parse(ToJson(demo));
    EXPECT_EQ(j["steps"][0]["command"], "query");
    // The step does hold newAddress 5, and demo itself has that key: its absence shows that the
    // step's own command picks the keys, not the enclosing one.
    EXPECT_FALSE(j["steps"][0].contains("new_address")) << "a query step has no new address";
    EXPECT_EQ(j["steps"][0]["schema"], JSON_SCHEMA_VERSION);
}

}  // namespace
