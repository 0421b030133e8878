// Recognises our own frames coming back from an RS485 adapter that echoes every byte it transmits,
// so that the host can drop them before the engine sees them (--echo) or suggest the flag.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

// Frames sent whose echo has not come yet are kept up to this many: enough for a loaded machine
// to fall a few scan steps behind, bounded for an adapter that never echoes on a silent bus.
constexpr std::size_t ECHO_PENDING_LIMIT = 8;

class CEchoFilter {
public:
    // A frame went out: its bytes are expected back, in order, after those of earlier frames.
    void Sent(const std::uint8_t* data, int count);
    // A received byte. True when it is the next byte of an echo awaited. An echo comes before any
    // answer, and a reply starts with another marker than a frame: the first byte that fits no awaited
    // echo ends the wait. The echo of an earlier frame may be missing (the port discards unread
    // input before each send): the bytes then count for the next frame whose start they fit.
    bool Feed(std::uint8_t byte);
    // The adapter is known to echo and an echo is still on its way, or one is half through.
    bool InProgress() const { return m_matched > 0 || (m_seen && !m_pending.empty()); }
    // A whole frame came back at least once since the filter was made.
    bool EchoSeen() const { return m_seen; }

private:
    std::deque<std::vector<std::uint8_t>> m_pending;
    std::size_t m_matched = 0;  // bytes of m_pending.front() already come back
    bool m_seen = false;
};
