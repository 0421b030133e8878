// zarvik-cli run with --json for the pty tests: its exit code, output and the parsed JSON object.
#pragma once

#include "ProcessHarness.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

struct Cli {
    ProcessResult run;
    nlohmann::json out;  // discarded (not an object) when stdout is not one JSON object
};

inline Cli RunCli(std::vector<std::string> args, const ProcessOptions& options) {
    args.insert(args.begin(), {ZARVIK_CLI_PATH, "--json"});
    Cli c;
    c.run = RunProcess(args, options);
    c.out = nlohmann::json::parse(c.run.out, nullptr, false);
    return c;
}

inline Cli RunCli(std::vector<std::string> args, int limitMs, int interruptAfterMs = -1) {
    ProcessOptions options;
    options.limitMs = limitMs;
    options.signalAfterMs = interruptAfterMs;
    return RunCli(std::move(args), options);
}

// The "address" of each entry of a JSON list (cameras, faults).
inline std::vector<int> Addresses(const nlohmann::json& list) {
    std::vector<int> a;
    for (const nlohmann::json& e : list) a.push_back(e["address"].get<int>());
    return a;
}

// A JSON text that holds part (false for anything that is not a text).
inline bool Has(const nlohmann::json& text, const std::string& part) {
    return text.is_string() && text.get<std::string>().find(part) != std::string::npos;
}

// For a failed expectation: everything the program wrote.
inline std::string Why(const Cli& c) { return "stdout: " + c.run.out + "\nstderr: " + c.run.err; }
