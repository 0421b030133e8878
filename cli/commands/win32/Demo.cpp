// The demo on Windows: the simulated camera needs a pseudo-terminal, which Windows does not have.
#include "cli/commands/Demo.h"

CliOutcome RunDemo(CCliHost&, bool) {
    CliOutcome o;
    o.command = "demo";
    o.result = RESULT_UNSUPPORTED;
    o.exitCode = EXIT_USAGE;
    o.message =
        "demo runs the simulated camera on a pseudo-terminal: Linux and macOS only. "
        "Use zarvik-camsim on a Linux or macOS machine, or a real camera with query/modify.";
    return o;
}
