// One exchange of the CLI's own on the half-duplex line: send a frame, gather what comes back, and
// end only once the line has gone quiet, so that the next frame never talks over a camera.
#pragma once

#include "cli/BusReplies.h"
#include "cli/CliHost.h"

struct ExchangeResult {
    Bytes received;
    bool interrupted = false;  // Ctrl-C: the loop was told to quit
};

// Waits windowMs after the send. With expected > 0 it may end sooner, as soon as that many bytes
// have come and the line is quiet. Either way it then waits for the quiet gap after the last byte.
ExchangeResult Exchange(CCliHost& host, const Bytes& frame, unsigned windowMs, std::size_t expected = 0);

// Listens without sending for up to ms, or until stop() is true (checked at each byte and at the
// end). The bytes heard are returned.
ExchangeResult Listen(CCliHost& host, std::int64_t ms, const std::function<bool(const Bytes&)>& stop);
