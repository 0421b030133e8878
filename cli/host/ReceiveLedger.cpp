/*
 * Keeps a bounded tail, per-port camera evidence and one timed burst as separate records; the
 * caller feeds each, as none passes bytes to another.
 */
#include "cli/host/ReceiveLedger.h"

#include "protocol/AddressText.h"

#include <utility>

void CReceiveLedger::PortOpened() {
    m_heard = 0;
    m_validReply = false;
    m_powerOn.Reset();
    m_burst = Burst{};
}

void CReceiveLedger::Received(std::uint8_t byte) {
    // Trimmed only once twice the bytes kept have come, so that a long monitor moves memory rarely.
    if (m_latest.size() >= 2 * m_keep) m_latest.erase(m_latest.begin(), m_latest.end() - std::ptrdiff_t(m_keep - 1));
    // With m_keep 4096, the 8193rd byte finds 8192 stored, the trim leaves 4095, and this makes
    // 4096.
    m_latest.push_back(byte);
    ++m_count;
}

std::string CReceiveLedger::LatestHex() const {
    const std::size_t from = m_latest.size() > m_keep ? m_latest.size() - m_keep : 0;
    std::string hex;
    hex.reserve(3 * (m_latest.size() - from));
    for (std::size_t i = from; i < m_latest.size(); ++i) AppendReceivedByte(&hex, m_latest[i]);
    return hex;
}

void CReceiveLedger::Heard(std::uint8_t byte) {
    ++m_heard;
    m_powerOn.Feed(byte);
}

void CReceiveLedger::AddToBurst(std::uint8_t byte, std::int64_t atMs) {
    if (m_burst.bytes.empty()) m_burst.startMs = atMs;
    // Moves on even when the burst is full, so the quiet gap runs from the last byte added, stored
    // or not.
    m_burst.endMs = atMs;
    if (m_burst.bytes.size() < m_keep) m_burst.bytes.push_back(byte);
}

bool CReceiveLedger::BurstEndedBy(std::int64_t atMs, std::int64_t gapMs) const {
    return BurstUnderWay() && atMs - m_burst.endMs >= gapMs;
}

// Leaves an empty burst behind, so the next byte sets a new startMs.
Burst CReceiveLedger::TakeBurst() { return std::exchange(m_burst, Burst{}); }
