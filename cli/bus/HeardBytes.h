// Bytes as the line gave them: each with the loop's time it was read at, and the bursts they form
// (runs of bytes with no silence inside). Our own echo is not among them.
#pragma once

#include <cstdint>
#include <vector>

struct HeardByte {
    std::uint8_t byte = 0;
    std::int64_t atMs = 0;
};
using Heard = std::vector<HeardByte>;

// Bytes that came with less than the quiet gap between each and the next.
struct Burst {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;  // the time of its last byte
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> times;  // of each byte (empty for a burst made by hand: all at startMs)
    std::int64_t TimeOf(std::size_t i) const { return i < times.size() ? times[i] : startMs; }
};

// Cuts heard bytes into bursts at every silence of gapMs or more.
std::vector<Burst> CutBursts(const Heard& heard, std::int64_t gapMs);
