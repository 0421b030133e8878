// The JSON object of each command: a schema version, and only the keys of that command, however
// much else the outcome happens to hold.
#include "cli/CliOutcome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace {

using nlohmann::json;
using Keys = std::set<std::string>;

// An outcome with every field filled in, as a careless command might leave it.
CliOutcome Everything(const char* command) {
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
    o.portErrors = {"e"};
    // One default entry is enough to make a list non-empty. A key written merely because its list
    // holds something then shows up as a surplus key.
    o.ports = {SerialPortInfo{}};
    o.attempts = {FindAttempt{}};
    o.cameras = {SurveyCamera{}};
    o.faults = {SurveyFault{}};
    o.baudAuto = true;
    o.baudsTried = {38400};
    o.echoSeen = true;
    o.moves = {BatchMove{}};
    o.steps = {CliOutcome{}};
    return o;
}

// Looks at the top level only; keys inside nested objects and lists are not collected. Being a
// set, the result does not depend on the order in which they were written.
Keys KeysOf(const json& j) {
    Keys k;
    for (auto it = j.begin(); it != j.end(); ++it) k.insert(it.key());
    return k;
}

// The sets are compared for equality, so a key too many fails just as a missing one does. A new
// key in the JSON has to be added to the matching group or case here.
TEST(JsonResults, EachCommandCarriesItsOwnKeysAndTheSchema) {
    const Keys every = {"schema", "command", "result", "message", "elapsed_ms"};
    const Keys line = {"port", "baud", "status", "rx_hex", "rx_bytes", "port_errors", "echo_detected"};
    const Keys search = {"baud_auto", "bauds_tried"};
    // Joins the keys common to all commands with the chosen groups and the command's own. A key
    // named twice counts once.
    const auto with = [&](std::initializer_list<Keys> groups, Keys own) {
        Keys k = every;
        for (const Keys& g : groups) k.insert(g.begin(), g.end());
        k.insert(own.begin(), own.end());
        return k;
    };
    struct Case {
        const char* command;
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
    };
    for (const Case& c : cases) {
        CliOutcome o = Everything(c.command);
        // Everything leaves batch alone, so it is set here for each case.
        o.batch = c.batch;
        const json j = json::parse(ToJson(o));
        EXPECT_EQ(KeysOf(j), c.keys) << c.command << (c.batch ? " --next" : "");
        EXPECT_EQ(j["schema"], JSON_SCHEMA_VERSION) << c.command;
    }
}

TEST(JsonResults, WhatIsNotKnownIsNullNotMissing) {
    CliOutcome o;
    o.command = "modify";
    o.result = RESULT_NOT_FOUND;
    const json j = json::parse(ToJson(o));
    // at() throws for a key that is absent, so a missing key fails the test and cannot pass for
    // null.
    for (const char* key : {"address", "address_text", "new_address", "last_address", "power_on", "port", "baud"})
        EXPECT_TRUE(j.at(key).is_null()) << key;
}

TEST(JsonResults, StepsOfTheDemoAreObjectsOfTheirOwnCommands) {
    CliOutcome demo = Everything("demo");
    CliOutcome query = Everything("query");
    // Everything put a default step into the query too; without this the nested object would be
    // built from an outcome with steps of its own.
    query.steps.clear();
    demo.steps = {query};
    const json j = json::parse(ToJson(demo));
    EXPECT_EQ(j["steps"][0]["command"], "query");
    // The query outcome does hold newAddress 5, so this shows that the key filter also works on
    // nested steps.
    EXPECT_FALSE(j["steps"][0].contains("new_address")) << "a query step has no new address";
    EXPECT_EQ(j["steps"][0]["schema"], JSON_SCHEMA_VERSION);
}

}  // namespace
