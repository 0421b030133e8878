// Moving a camera to a new address, as one plan: listen, find, confirm, check the new address, write,
// reset, power-on, verify. Each phase has its bound and its outcome; nothing is written to a camera
// that did not answer twice alike on a quiet line, or onto an address another camera answers at.
// modify --to runs the whole plan; batch addressing runs it from the check of the new address on, for
// each camera its survey found.
#pragma once

#include "cli/host/CliHost.h"
#include "cli/host/CliOutcome.h"
#include "cli/scan/BusScan.h"

#include <string>

// How long the write and the reset wait for their replies, and a move for the camera's power-on text
// after the reset.
constexpr unsigned MOVE_REPLY_WINDOW_MS = 100;
constexpr std::int64_t POWER_ON_WAIT_MS = 5000;

struct MoveChecks {
    bool checkTarget = true;  // the new address is asked first (--force: not)
    bool verifyOld = false;   // after the move the old address must be silent (--verify, batch)
};

struct MoveOutcome {
    std::string result;  // RESULT_*
    int exitCode = EXIT_FAILED;
    std::string message;
    std::string headline;  // "18 -> 41 verified", or what went wrong, in one line (batch addressing)
    std::string powerOn;   // POWER_ON_*, "" when no power-on text came
    bool written = false;  // the address write went out
    bool moved = false;    // the camera answers at the new address
    bool verified = false;
};

// From the check of the new address on, for a camera found (and confirmed) at camera.address.
MoveOutcome MoveCamera(CCliHost& host, const ScanCamera& camera, int to, const MoveChecks& checks);

// modify --to: the whole plan.
CliOutcome RunModifyTo(CCliHost& host, int newAddress, bool verify, bool force);
// The demo's modify: the whole plan with its checks.
CliOutcome RunModify(CCliHost& host, int newAddress);

// The bound of a move after the camera is found: every phase's own window and wait, with room for the
// asks that other traffic makes repeat.
std::int64_t MoveBoundMs(unsigned baud);
