// What the command line's own exchanges (survey, verification, batch addressing) make of the bytes
// that answer a query on a bus of several cameras: one camera, silence, or a fault (cameras sharing
// an address, a faulty line); replies that came in turn or late; the stray byte a line leaves as a
// camera lets go of it. What a single reply is, and how a frame looks, is protocol/CameraReplies'.
#pragma once

#include "protocol/CameraReplies.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The protocol's judgements of one exchange's bytes, spelt for a Bytes.
inline bool IsDoneReply(ReplyKind kind, const Bytes& received) {
    return IsDoneReply(kind, received.data(), received.size());
}
inline bool HoldsPowerOnText(const Bytes& received) { return HoldsPowerOnText(received.data(), received.size()); }
inline bool BeginsLikeReply(const Bytes& received) { return BeginsLikeReply(received.data(), received.size()); }
inline int ReplyAddressByte(const Bytes& received) { return ReplyAddressByte(received.data(), received.size()); }

enum class QueryAnswer {
    Silent,  // nothing came back
    Camera,  // exactly one whole reply from the address asked, perhaps followed by one glitch byte
    Fault,   // garbled, cut short, too long, interleaved or from another address: two cameras that
             // share the address answer together, or the line is faulty
};

struct QueryVerdict {
    QueryAnswer answer = QueryAnswer::Silent;
    std::string version;  // Camera: the text the reply carries after its header (printable ASCII)
    Bytes glitch;         // Camera: a lone byte after the reply (the line settling as the camera
                          // releases it), else empty
};

// The last bytes heard are the start of a camera's reply that has not come whole yet: worth waiting
// for. Other traffic that stays short of a reply's length is not.
bool ReplyUnderWay(const Bytes& got, std::size_t expected);

QueryVerdict JudgeQueryAnswer(std::uint8_t address, const Bytes& received);
// Bytes that are two or more whole query replies one after the other (cameras that answered in
// turn, not together) are cut into those replies; anything else stays one piece.
std::vector<Bytes> SplitReplies(const Bytes& received);

// A reply that came in the step of `asked` but carries an address asked up to `lookback` steps
// before: a camera that answered later than the step allowed. Returns that address, or -1. Two
// cameras interleaving (each byte twice) are not told apart here: that stays a fault where it came.
int LateReplyOwner(std::uint8_t asked, const Bytes& received, int lookback);

// "76 12 11 00" (no trailing blank).
std::string HexBytes(const Bytes& bytes);
