// The command-line parse both programs share (zarvik-cli, zarvik-camsim), over CLI11: --help and
// --version print and end the program with CLI11's own code, and any other parse error is handed to
// the program to say in its own words.
#pragma once

#include <CLI/CLI.hpp>

// ParseCommandLine's result when the program goes on.
constexpr int COMMAND_LINE_PARSED = -1;

// usageError(what) says the error and returns the exit code. Otherwise the exit code to end with,
// or COMMAND_LINE_PARSED.
template <class UsageError>
int ParseCommandLine(CLI::App& app, int argc, char** argv, UsageError usageError) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
    }
    return COMMAND_LINE_PARSED;
}
