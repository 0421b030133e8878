// The frames the command line sends on its own (survey, verification, batch addressing) and how it
// judges what came back for each: a clean answer, silence, or a garbled answer. The engine's frame
// templates are the source of every frame's fixed bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

Bytes QueryFrameFor(std::uint8_t address);
Bytes WriteFrameFor(std::uint8_t address, std::uint8_t newAddress);
Bytes ResetFrameFor(std::uint8_t address);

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

QueryVerdict JudgeQueryAnswer(std::uint8_t address, const Bytes& received);
// Bytes that are two or more whole query replies one after the other (cameras that answered in
// turn, not together) are cut into those replies; anything else stays one piece.
std::vector<Bytes> SplitReplies(const Bytes& received);

// A reply that came in the step of `asked` but carries an address asked up to `lookback` steps
// before: a camera that answered later than the step allowed. Returns that address, or -1. Two
// cameras interleaving (76 76 ...) are not told apart here: that stays a fault where it came.
int LateReplyOwner(std::uint8_t asked, const Bytes& received, int lookback);

// The write-address or reset reply: exactly 76 x <command> 00 00.
bool IsDoneReply(std::uint8_t command, const Bytes& received);

// The bytes hold a camera's power-on text ("Init" among them).
bool HoldsPowerOnMark(const Bytes& received);

// "76 12 11 00" (no trailing blank).
std::string HexBytes(const Bytes& bytes);
