// Matching received bytes against the frames sent whose echo is awaited.
#include "cli/bus/EchoFilter.h"

#include <algorithm>

void CEchoFilter::Sent(const std::uint8_t* data, int count) {
    if (count <= 0) return;
    m_pending.emplace_back(data, data + count);
    if (m_pending.size() > ECHO_PENDING_LIMIT) {
        m_pending.pop_front();
        m_matched = 0;
    }
}

bool CEchoFilter::Feed(std::uint8_t byte) {
    while (!m_pending.empty()) {
        const std::vector<std::uint8_t>& frame = m_pending.front();
        if (frame[m_matched] == byte) {
            if (++m_matched == frame.size()) {
                m_seen = true;
                m_pending.pop_front();
                m_matched = 0;
            }
            return true;
        }
        // Not this frame's echo: perhaps the next one's, if what came so far starts that one too.
        const std::vector<std::uint8_t> soFar(frame.begin(), frame.begin() + std::ptrdiff_t(m_matched));
        m_pending.pop_front();
        m_matched = 0;
        if (m_pending.empty()) break;
        const std::vector<std::uint8_t>& next = m_pending.front();
        if (soFar.size() < next.size() && std::equal(soFar.begin(), soFar.end(), next.begin()))
            m_matched = soFar.size();
    }
    return false;
}
