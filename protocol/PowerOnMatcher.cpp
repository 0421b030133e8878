#include "protocol/PowerOnMatcher.h"

#include "protocol/CameraFrames.h"

namespace {
// After a byte that breaks a partial match, the match can only go on from that byte itself when
// the mark's first byte appears nowhere else in it: no shorter part of what was matched can be the
// start of a new mark.
constexpr bool FirstByteIsUnique() {
    for (int i = 1; i < POWER_ON_MARK_LENGTH; ++i)
        if (POWER_ON_MARK[i] == POWER_ON_MARK[0]) return false;
    return true;
}
static_assert(FirstByteIsUnique(), "the matcher restarts a broken match only at the mark's first byte");
static_assert(sizeof POWER_ON_MARK == std::size_t(POWER_ON_MARK_LENGTH), "the mark and its length agree");
}  // namespace

bool CPowerOnMatcher::Feed(std::uint8_t byte) {
    if (byte == POWER_ON_MARK[m_matched])
        ++m_matched;
    else
        m_matched = byte == POWER_ON_MARK[0] ? 1 : 0;
    if (m_matched < std::size_t(POWER_ON_MARK_LENGTH)) return false;
    m_matched = 0;
    m_seen = true;
    return true;
}

bool CPowerOnMatcher::Feed(const std::uint8_t* bytes, std::size_t count) {
    bool completed = false;
    for (std::size_t i = 0; i < count; ++i) completed = Feed(bytes[i]) || completed;
    return completed;
}
