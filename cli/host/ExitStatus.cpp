#include "cli/host/ExitStatus.h"

int ExitStatusOf(const CliOutcome& o, bool signalled, bool outputFailed) {
    // A port that failed or went away says more than the interrupt that may have followed it.
    if (o.exitCode == EXIT_PORT_ERROR) return EXIT_PORT_ERROR;
    if (signalled) return EXIT_INTERRUPTED;
    // A broken stdout ends the command the way Ctrl-C does, but it is a failure, not an interrupt.
    if (outputFailed) return o.exitCode == EXIT_OK || o.result == RESULT_INTERRUPTED ? EXIT_FAILED : o.exitCode;
    if (o.result == RESULT_INTERRUPTED) return EXIT_INTERRUPTED;
    return o.exitCode;
}
