// The bound of each command, phase by phase.
#include "cli/commands/CommandBounds.h"

#include "cli/bus/LinePacing.h"
#include "cli/bus/LineRecord.h"
#include "cli/commands/ModifyPlan.h"
#include "cli/scan/BusScan.h"

#include <cstdio>

std::int64_t CommandBoundMs(BoundedCommand command, unsigned stepMs, unsigned baud) {
    const std::int64_t listen = LISTEN_BEFORE_TALK_MS + NEVER_QUIET_LIMIT_MS;
    const std::int64_t scan = listen + ScanBoundMs(stepMs, baud);
    // Query, Survey and Find get listen plus scan; the search of a port adds up one such bound per
    // rate it opens, so this must stay a single-rate figure.
    return command == BoundedCommand::Modify ? scan + MoveBoundMs(baud) : scan;
}

std::string SecondsText(std::int64_t ms) {
    // Holds any 64-bit input: at most a sign, 16 digits, one decimal and the unit. 3249 gives "3.2
    // s".
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(ms) / 1000.0);
    return text;
}
