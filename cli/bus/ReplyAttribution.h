// The rule by which the command line credits a camera. A burst of bytes is a camera's reply only when
// it is one complete, valid query reply (with at most two stray bytes before it, what a line gives at
// a turn-around, and at most two after it, the line settling), that begins inside the reply window of
// a query we sent to the address the reply names. Everything else heard is another device's traffic,
// noise, or an anomaly worth showing: never a camera, a duplicate address or a camera's line fault.
#pragma once

#include "cli/bus/BusReplies.h"
#include "cli/bus/HeardBytes.h"

#include <cstdint>
#include <string>
#include <vector>

// A query we sent: to which address and when it went out.
struct AskedQuery {
    int address = 0;
    std::int64_t sentMs = 0;
};

// Stray bytes allowed on either side of a reply inside its burst.
constexpr std::size_t REPLY_STRAY_LIMIT = 2;
// How late a reply may begin after its query and still be taken for it: 8 steps of 30 ms (a slow
// camera, a loaded machine, an adapter holding bytes back), as the scan has always allowed.
constexpr std::int64_t LATE_REPLY_ALLOWANCE_MS = 240;

enum class BurstKind {
    Reply,         // a camera's reply to a query we sent: credited to `address`
    UnaskedReply,  // shaped as a reply, but no query of ours asked that address in time
    Garbled,       // begins as a reply right after our query, but is no whole one: replies colliding
    Foreign,       // another device's traffic or noise
};

struct BurstVerdict {
    BurstKind kind = BurstKind::Foreign;
    int address = -1;                         // Reply, UnaskedReply: the address the reply names
    std::string version;                      // Reply: the camera's version text
    std::vector<std::uint8_t> before, after;  // Reply: stray bytes around it in its burst
    Burst burst;
};

// Judges one burst against the queries sent so far (the latest last). windowMs: how long after a
// query a reply to it may begin (the step's window, or the late allowance, whichever is longer).
BurstVerdict AttributeBurst(const Burst& burst, const std::vector<AskedQuery>& asked, std::int64_t windowMs);

// What one step of a scan (a query to `asked.back()`) heard, judged burst by burst.
struct StepJudgement {
    std::vector<BurstVerdict> replies;  // credited replies, the step's own or late ones
    bool ownReply = false;              // a reply from the address of this step
    bool lateReply = false;             // a reply from an earlier step came in this one
    bool garbled = false;               // a reply-like burst that was no whole reply
    bool foreign = false;               // other traffic or noise came in this step
    std::vector<BurstVerdict> others;   // every burst that is not a credited reply
    // The step must be asked again: its window was hit by bytes that are no reply of its own, so a
    // reply of its camera may have been lost among them.
    bool Collided() const { return !ownReply && (garbled || foreign || lateReply); }
};

StepJudgement JudgeStep(const Heard& heard, const std::vector<AskedQuery>& asked, std::int64_t windowMs,
                        std::int64_t gapMs);

// The reply to a write or reset frame among the bursts heard after it: 76, any byte 1 (the protocol
// does not fix it), the command, 00, and the status; stray bytes around it as for a query reply.
struct StatusReplyRead {
    bool came = false;  // a reply to this command came
    bool done = false;  // came, with the done status
    Bytes reply;        // came: its five bytes
    Heard after;        // the bytes heard after the reply's burst (a power-on text, say)
    Heard others;       // the bytes of the bursts before it that are no reply, or all without one
};
StatusReplyRead ReadStatusReply(ReplyKind kind, const Heard& heard, std::int64_t gapMs);

// "a reply naming 101 came at the step of 2 (76 65 11 00 ...)": an anomaly, in words.
std::string UnaskedReplyText(const BurstVerdict& v, int step);
