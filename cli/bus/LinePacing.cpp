// The arithmetic of scan steps and quiet gaps at a baud rate.
#include "cli/bus/LinePacing.h"

#include <algorithm>

namespace {
constexpr unsigned US_PER_S = 1000000;
constexpr unsigned US_PER_MS = 1000;

unsigned CeilMs(unsigned us) { return (us + US_PER_MS - 1) / US_PER_MS; }
}  // namespace

unsigned ByteTimeUs(unsigned baud) { return baud ? (LINE_BITS_PER_BYTE * US_PER_S + baud - 1) / baud : 0; }

std::int64_t QueryExchangeUs(unsigned baud, std::int64_t turnaroundUs) {
    return std::int64_t{FAST_STEP_BYTES} * ByteTimeUs(baud) + turnaroundUs;
}

unsigned FastStepMs(unsigned baud) { return CeilMs(unsigned(QueryExchangeUs(baud, FAST_MARGIN_US))); }

unsigned QuietGapMs(unsigned baud) { return std::max(QUIET_MIN_MS, CeilMs(QUIET_BYTE_TIMES * ByteTimeUs(baud))); }
