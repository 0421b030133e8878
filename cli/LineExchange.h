// One exchange of the CLI's own on the half-duplex line: send a frame, gather what comes back, and
// end only once the line has gone quiet, so that the next frame never talks over a camera.
#pragma once

#include "cli/BusReplies.h"
#include "cli/CliHost.h"
#include "cli/LinePacing.h"

struct ExchangeResult {
    Bytes received;
    bool interrupted = false;  // Ctrl-C: the loop was told to quit
    bool portLost = false;     // the port went away
    bool neverQuiet = false;   // the line did not go quiet within NEVER_QUIET_LIMIT_MS
    bool Ended() const { return interrupted || portLost || neverQuiet; }
};

enum class ExchangeEnd {
    AfterWindow,   // never before windowMs: a survey step, which must see every answer
    WhenComplete,  // as soon as `expected` bytes have come and the line is quiet
};

// Waits windowMs after the send, or less with WhenComplete; never while fewer than `expected`
// bytes of a begun reply, or part of our echo, have come (UNFINISHED_WAIT_MS per byte); and always
// until the line has been quiet for the quiet gap, but no longer than NEVER_QUIET_LIMIT_MS past
// the window (neverQuiet).
ExchangeResult Exchange(CCliHost& host, const Bytes& frame, unsigned windowMs, std::size_t expected, ExchangeEnd end);

// As Exchange with AfterWindow, without sending: a late answer to an earlier frame.
ExchangeResult ListenForAnswer(CCliHost& host, unsigned windowMs, std::size_t expected);

// Listens without sending for up to ms, or until stop() is true (checked at each byte and at the
// end). The bytes heard are returned.
ExchangeResult Listen(CCliHost& host, std::int64_t ms, const std::function<bool(const Bytes&)>& stop);

// Listens until no byte has come for quietMs, at most NEVER_QUIET_LIMIT_MS beyond (neverQuiet).
// The bytes heard are returned.
ExchangeResult WaitForQuiet(CCliHost& host, std::int64_t quietMs);
