// What the command line keeps of the bytes it receives: the latest of them and their count for the
// result (rx_hex, rx_bytes), what came back since the port was opened (bytes beside our echo, a
// camera's reply, its power-on text), and the burst under way while the line is recorded.
#pragma once

#include "cli/bus/HeardBytes.h"
#include "protocol/PowerOnMatcher.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How many of the latest received bytes are kept for the result; the count is kept whole.
constexpr std::size_t RX_TAIL_BYTES = 4096;

class CReceiveLedger {
public:
    // keep (1 or more): how many of the latest bytes are kept, and the most a burst holds.
    explicit CReceiveLedger(std::size_t keep = RX_TAIL_BYTES) : m_keep(keep) {}

    // A port was opened: what came back since the last one is forgotten. The latest bytes and their
    // count run on over every port of the command.
    void PortOpened();

    // Every byte received, our echo included.
    void Received(std::uint8_t byte);
    // "%02X " for each of the latest bytes kept, and how many were received in all.
    std::string LatestHex() const;
    std::uint64_t Count() const { return m_count; }

    // A received byte that was not our echo: it counts as heard, and may complete the power-on mark.
    void Heard(std::uint8_t byte);
    std::size_t HeardCount() const { return m_heard; }
    bool PowerOnSeen() const { return m_powerOn.Seen(); }
    // A valid query reply came (the CLI's own exchanges judge that).
    void NoteValidReply() { m_validReply = true; }
    // A camera answered: a valid reply, or its power-on text.
    bool HeardCamera() const { return m_validReply || m_powerOn.Seen(); }

    // The burst under way: heard bytes with less than the quiet gap between them, for the line record.
    void AddToBurst(std::uint8_t byte, std::int64_t atMs);
    bool BurstUnderWay() const { return !m_burst.bytes.empty(); }
    // A burst is under way and atMs is at least gapMs past its last byte: it has ended.
    bool BurstEndedBy(std::int64_t atMs, std::int64_t gapMs) const;
    Burst TakeBurst();

private:
    const std::size_t m_keep;
    std::vector<std::uint8_t> m_latest;  // at most 2 * m_keep, trimmed in steps
    std::uint64_t m_count = 0;
    std::size_t m_heard = 0;
    bool m_validReply = false;
    CPowerOnMatcher m_powerOn;
    Burst m_burst;
};
