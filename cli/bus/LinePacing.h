// How long a scan step lasts on the half-duplex line: the engine's 30 ms step, or the --fast step
// that leaves just the time a query and a whole reply take at the baud, plus a margin.
#pragma once

#include "protocol/CameraFrames.h"

#include <cstdint>

// One byte on the line: start bit, 8 data bits, stop bit.
constexpr unsigned LINE_BITS_PER_BYTE = 10;
// A fast step carries the 4-byte query and the 16-byte reply...
constexpr unsigned FAST_STEP_BYTES = QUERY_FRAME_LENGTH + QUERY_REPLY_LENGTH;
// ...plus this margin: the camera's turn-around between the end of our frame and its first reply
// byte (well below 1 ms for the cameras this tool serves, 0 in the simulator by default) and the
// loop's 1 ms timer resolution. An adapter that holds received bytes back longer (a USB latency
// timer left at 16 ms) needs the default step; the quiet-line rule below still keeps the host from
// talking over a reply that has begun to arrive.
constexpr unsigned FAST_MARGIN_US = 1500;
// The line counts as quiet once no byte has come for this many byte times, and at least the
// minimum: bytes from a pty or a USB adapter arrive in bursts, and on a loaded machine the bursts
// of one reply can stand several ms apart. The gap costs time only where something answered.
constexpr unsigned QUIET_BYTE_TIMES = 3;
constexpr unsigned QUIET_MIN_MS = 10;

// A reply or an echo that has begun is still under way: the host waits up to this long for each
// further byte before it takes the line as free (bytes from a loaded machine or a USB adapter can
// stand several ms apart in the middle of a reply).
constexpr std::int64_t UNFINISHED_WAIT_MS = 50;

// What a command's bound allows for the grace after a scan's last step. The grace itself is as many
// steps as a reply may be late inside the scan, plus what the adapter may hold (cli/scan/WireStep.h):
// 240 ms at the 30 ms step, less at the fast ones.
constexpr int LATE_REPLY_GRACE_MS = 250;

// A line that has not been quiet once for this long since the host began to wait never will be:
// noise, a wrong rate or a device that streams. Two seconds hold about 1900 bytes at 9600 baud,
// far more than any reply or power-on text.
constexpr std::int64_t NEVER_QUIET_LIMIT_MS = 2000;

unsigned ByteTimeUs(unsigned baud);
// Our query and a camera's query reply on the line, turnaroundUs apart: what every fast step gives
// the line (the fixed step of query, modify and find, and the survey's wire-paced step).
std::int64_t QueryExchangeUs(unsigned baud, std::int64_t turnaroundUs);
// The exchange with FAST_MARGIN_US for the turn-around, (4 + 16) x 10 / baud seconds plus 1.5 ms,
// rounded up to whole milliseconds.
unsigned FastStepMs(unsigned baud);
// How long the line must stay silent before the host may transmit again.
unsigned QuietGapMs(unsigned baud);
