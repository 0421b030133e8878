// Recognises our own frame coming back from an RS485 adapter that echoes every byte it transmits,
// so that the host can drop it before the engine sees it (--echo) or suggest the flag.
#pragma once

#include <cstdint>
#include <vector>

class CEchoFilter {
public:
    // A frame went out: its bytes are expected back, in order, before anything else.
    void Sent(const std::uint8_t* data, int count);
    // A received byte. True when it is the next byte of the echo awaited. The first byte that is
    // not ends the wait: an echo comes before any answer, and replies start with 0x76, frames 0x56.
    bool Feed(std::uint8_t byte);
    // Part of the echo has come and the rest is still awaited: the adapter is still sending it.
    bool InProgress() const { return m_matched > 0; }
    // A whole frame came back at least once since the filter was made.
    bool EchoSeen() const { return m_seen; }

private:
    std::vector<std::uint8_t> m_expected;
    std::size_t m_matched = 0;
    bool m_seen = false;
};
