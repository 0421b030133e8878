// One exchange of the CLI's own on the half-duplex line: wait until the line is quiet, send a frame,
// gather what comes back with the time of each byte, and end only once the line has gone quiet
// again, so that no frame ever goes out while bytes are arriving.
#pragma once

#include "cli/bus/BusReplies.h"
#include "cli/bus/HeardBytes.h"
#include "cli/bus/LinePacing.h"
#include "cli/host/CliHost.h"

struct ExchangeResult {
    Bytes received;            // the bytes heard after the send (our echo not among them)
    Heard heard;               // the same bytes, each with its time
    std::int64_t sentMs = -1;  // when the frame went out (-1: nothing was sent)
    bool interrupted = false;  // Ctrl-C: the loop was told to quit
    bool portLost = false;     // the port went away
    bool neverQuiet = false;   // the line did not go quiet within NEVER_QUIET_LIMIT_MS
    bool timedOut = false;     // the command's bound was reached
    bool Ended() const { return interrupted || portLost || neverQuiet || timedOut; }
};

enum class ExchangeEnd {
    AfterWindow,   // never before windowMs: a scan step, which must see every answer
    WhenComplete,  // as soon as `expected` bytes have come and the line is quiet
};

// Waits until the line has been quiet for the quiet gap (the bursts heard meanwhile are the line's
// other traffic, kept in the host's line record), then sends. Waits windowMs after the send, or less
// with WhenComplete; never while fewer than `expected` bytes of a begun reply, or part of our echo,
// have come (UNFINISHED_WAIT_MS per byte); and always until the line has been quiet for the quiet
// gap, but no longer than NEVER_QUIET_LIMIT_MS past the window (neverQuiet). Nothing is sent when
// the line never goes quiet before the send.
// judgeBefore (a scan's ask): the bytes heard while waiting for the quiet line are the exchange's
// too, before the frame's own (a late reply to an earlier query among them is judged with the step,
// not filed as other traffic).
ExchangeResult Exchange(CCliHost& host, const Bytes& frame, unsigned windowMs, std::size_t expected, ExchangeEnd end,
                        bool judgeBefore = false);

// Before a send: waits for the quiet gap. The bursts heard meanwhile are other traffic, or with kept
// given go there for the caller to judge. False (with *x saying why) when the line did not go quiet
// or the wait was cut short.
bool AwaitQuietLine(CCliHost& host, ExchangeResult* x, Heard* kept = nullptr);
// The bytes heard before a send, ahead of the exchange's own.
void PutBefore(const Heard& before, ExchangeResult* x);
// How the loop's result r ends an exchange (Ctrl-C, the port gone, the bound); true when it does.
bool EndsBy(int r, ExchangeResult* result);

// As Exchange with AfterWindow, without sending: a late answer to an earlier frame.
ExchangeResult ListenForAnswer(CCliHost& host, unsigned windowMs, std::size_t expected);

// Listens without sending for up to ms, or until stop() is true (checked at each byte and at the
// end). The bytes heard are returned.
ExchangeResult Listen(CCliHost& host, std::int64_t ms, const std::function<bool(const Bytes&)>& stop);

// Listens until no byte has come for quietMs, at most NEVER_QUIET_LIMIT_MS beyond (neverQuiet).
// The bytes heard are returned.
ExchangeResult WaitForQuiet(CCliHost& host, std::int64_t quietMs);

// Listen before talking: listens LISTEN_BEFORE_TALK_MS, then on until the line is quiet (at most
// NEVER_QUIET_LIMIT_MS more), and keeps what it heard in the host's line record. neverQuiet when the
// line never paused.
ExchangeResult ListenBeforeTalking(CCliHost& host);
// The same for listenMs, then on until no byte has come for quietMs.
ExchangeResult ListenBeforeTalking(CCliHost& host, std::int64_t listenMs, std::int64_t quietMs);

// A byte heard in an exchange, kept with its time; past a bound the bytes are dropped, so that a line
// that never stops fills no memory while it is given its limit.
void KeepHeard(ExchangeResult* result, std::uint8_t byte, std::int64_t atMs);
