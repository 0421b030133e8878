// Moving a camera to a new address with the CLI's own frames, and checking a move: the new address
// answers cleanly and the old one is silent. Used by modify --verify and by batch addressing.
#pragma once

#include "cli/CliHost.h"
#include "cli/CliOutcome.h"

#include <string>

// How long a verification query waits for its reply, and how long a move waits for the camera's
// power-on text after the reset.
constexpr unsigned VERIFY_WINDOW_MS = 100;
constexpr unsigned MOVE_REPLY_WINDOW_MS = 100;
constexpr std::int64_t POWER_ON_WAIT_MS = 5000;

struct MoveResult {
    bool verified = false;
    bool interrupted = false;
    bool portLost = false;
    std::string message;  // "18 -> 5 verified", or what went wrong
};

// Queries `to`, then `from` (when they differ).
MoveResult VerifyMove(CCliHost& host, int from, int to);
// Write, reset, the power-on text, then VerifyMove, all addressed to `from`.
MoveResult MoveCamera(CCliHost& host, int from, int to);

// modify --verify: the engine's Modify, the power-on text, then VerifyMove.
CliOutcome RunModifyVerified(CCliHost& host, int newAddress);

// modify --to: the new address is asked first; where another camera answers, the modify is
// refused (force: done all the same), for it would leave two cameras on one address.
CliOutcome RunModifyTo(CCliHost& host, int newAddress, bool verify, bool force);
