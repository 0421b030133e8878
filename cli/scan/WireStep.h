// The survey's fast step paced by the wire: the next query goes out once the previous exchange is
// over on the line (our query, the camera's turn-around, its longest reply), whether or not the host
// has been told yet; on a port that hands received bytes on at once, a step in which no first byte
// has come by the time a camera's reply would have shown ends early.
#pragma once

#include "cli/host/CliHost.h"
#include "cli/scan/LineExchange.h"

#include <cstdint>

// A camera begins its reply within this many byte times of our query's last byte (3.1 ms at 38400
// baud, 1.0 ms at 115200), at least TURNAROUND_MIN_US and at most TURNAROUND_MAX_US: its firmware
// takes a frame as ended after some idle byte times, then answers within a millisecond or so.
constexpr unsigned TURNAROUND_BYTE_TIMES = 12;
constexpr unsigned TURNAROUND_MIN_US = 1000;
constexpr unsigned TURNAROUND_MAX_US = 4000;
// --turnaround MS: at most this long.
constexpr double TURNAROUND_MAX_MS = 1000;
// From a byte's end on the wire until the loop has it, on a port that holds nothing back (a built-in
// UART, a pseudo-terminal): the monitor thread's wake and the hand-off.
constexpr unsigned DELIVERY_ALLOWANCE_US = 500;
// What an adapter whose hold is not known may hold received bytes for: an FTDI chip's default timer.
constexpr int UNKNOWN_HOLD_MS = 16;
// A reply this many steps late is still taken for the camera that sent it; the grace after the last
// address gives the top of the range the same.
constexpr int LATE_LOOKBACK_STEPS = 8;

struct WireStep {
    unsigned baud = 0;
    std::int64_t byteUs = 0;
    std::int64_t queryUs = 0;       // our 4-byte query on the wire
    std::int64_t turnaroundUs = 0;  // the camera's allowance before its first byte
    int holdMs = 0;                 // the adapter's hold: 0 none, > 0 its latency timer, -1 not known

    // A silent step may end early only where nothing is held back.
    bool EndsEarly() const { return holdMs == 0; }
    // From the send to the moment a reply begun within the allowance has shown: the early end.
    std::int64_t SilentUs() const { return queryUs + turnaroundUs + byteUs + DELIVERY_ALLOWANCE_US; }
    // From the send to the end of the exchange on the wire.
    std::int64_t ExchangeUs() const { return QueryExchangeUs(baud, turnaroundUs); }
    // After the last address: LATE_LOOKBACK_STEPS whole exchanges, plus what the adapter may hold.
    unsigned GraceMs() const;
    // What the adapter may hold received bytes for, in ms (UNKNOWN_HOLD_MS where it is not known).
    int HoldBoundMs() const { return holdMs < 0 ? UNKNOWN_HOLD_MS : holdMs; }
    // The listen before the first query: until no byte has come for the quiet gap plus the adapter's
    // hold, so that a burst that was under way on the wire has reached us by then. The scan's steps
    // go on recording the line for the whole scan (256 steps, more than a second at 115200): a
    // poller's traffic is still heard and reported, and the attribution rule judges every reply.
    unsigned ListenMs() const;
};

// turnaroundMs < 0: the default at this baud.
WireStep PlanWireStep(unsigned baud, int holdMs, double turnaroundMs);

// One step: sends the query and gathers what comes, until the step's end by the rule above; never
// while a reply or our echo that has begun is incomplete (UNFINISHED_WAIT_MS per byte), and not before
// the quiet gap after the last byte; at most NEVER_QUIET_LIMIT_MS past the exchange (neverQuiet).
ExchangeResult WireExchange(CCliHost& host, const Bytes& query, const WireStep& step);
