// Matching received bytes against the frame last sent.
#include "cli/EchoFilter.h"

// Sent loads the awaited bytes and Feed checks them off in order; a mismatch or a complete match
// empties the list.
void CEchoFilter::Sent(const std::uint8_t* data, int count) {
    m_expected.assign(data, data + (count > 0 ? count : 0));
    m_matched = 0;
}

bool CEchoFilter::Feed(std::uint8_t byte) {
    // The size test comes first, so an empty list is never indexed.
    if (m_matched >= m_expected.size() || m_expected[m_matched] != byte) {
        m_expected.clear();
        m_matched = 0;
        return false;
    }
    if (++m_matched == m_expected.size()) {
        m_seen = true;
        m_expected.clear();
        m_matched = 0;
    }
    return true;
}
