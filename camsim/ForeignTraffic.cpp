// The other master's polls and the noise bursts, as transmissions on the simulated line.
#include "camsim/ForeignTraffic.h"

#include "protocol/CameraFrames.h"

#include <algorithm>

// Produces two independent streams of transmissions, each driven by its own next start time, where
// -1 means that the stream is off. Start() must come first to arm them; NextStart() then tells
// when to wake, and TakeBegun() hands out what is due and moves the times on. Only the noise draws
// random numbers, so its bursts and gaps follow from the seed, however often TakeBegun() is
// called.
const std::vector<std::uint8_t> POLLER_REQUEST = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
const std::vector<std::uint8_t> POLLER_ANSWER = {0x01, 0x03, 0x02, 0x00, 0x2A, 0x39, 0x9B};

namespace {
constexpr std::size_t REPLY_BYTES = 16;
constexpr std::size_t RANDOM_BURST_MAX = 24;
constexpr std::size_t AROUND_MAX = 6;  // random bytes on either side of a reply-like pattern
}  // namespace

// Xorshift never leaves 0, so a seed of 0 becomes 1.
CForeignTraffic::CForeignTraffic(const ForeignKnobs& knobs, std::int64_t byteUs)
    : m_knobs(knobs), m_byteUs(byteUs), m_state(knobs.seed ? knobs.seed : 1) {}

std::uint32_t CForeignTraffic::Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
}

std::int64_t CForeignTraffic::Between(std::int64_t lo, std::int64_t hi) {
    // Both ends are included: for 1 and 6 the remainder is 0 to 5, the result 1 to 6. hi must not
    // be below lo.
    return lo + std::int64_t(Next() % std::uint32_t(hi - lo + 1));
}

void CForeignTraffic::Start(std::int64_t nowUs) {
    if (m_knobs.pollerPeriodMs > 0) m_nextPollUs = nowUs + POLLER_FIRST_US;
    if (m_knobs.noise) m_nextNoiseUs = nowUs + Between(NOISE_GAP_MIN_US, NOISE_GAP_MAX_US);
}

bool CForeignTraffic::NextStart(std::int64_t* atUs) const {
    std::int64_t best = -1;
    for (std::int64_t t : {m_nextPollUs, m_nextNoiseUs})
        if (t >= 0 && (best < 0 || t < best)) best = t;
    if (best < 0) return false;
    *atUs = best;
    return true;
}

std::vector<std::uint8_t> CForeignTraffic::NoiseBurst() {
    std::vector<std::uint8_t> b;
    const auto random = [this, &b](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) b.push_back(std::uint8_t(Next() >> 24));
    };
    const std::uint32_t kind = Next() % 4;
    if (kind == 0) {  // noise alone
        random(std::size_t(Between(1, RANDOM_BURST_MAX)));
        return b;
    }
    // A camera's reply in the noise: its header with any address, then any 12 bytes. Half of them
    // stand alone, the rest have noise before or after them.
    if (kind == 2) random(std::size_t(Between(1, AROUND_MAX)));
    b.insert(b.end(), {REPLY_START, std::uint8_t(Next() >> 24), CMD_QUERY, REPLY_LENGTH_NONE});
    random(REPLY_BYTES - 4);
    if (kind == 3) random(std::size_t(Between(1, AROUND_MAX)));
    return b;
}

std::vector<CameraTransmission> CForeignTraffic::TakeBegun(std::int64_t nowUs) {
    std::vector<CameraTransmission> out;
    while (m_nextPollUs >= 0 && m_nextPollUs <= nowUs) {
        out.push_back({m_nextPollUs, POLLER_REQUEST});
        // With a byteUs of 260 the answer starts 8 * 260 + 3000 = 5080 us after the poll.
        const std::int64_t answerUs =
            m_nextPollUs + std::int64_t(POLLER_REQUEST.size()) * m_byteUs + POLLER_TURNAROUND_US;
        out.push_back({answerUs, POLLER_ANSWER});
        // Counted from the due time, not from nowUs, so a late call catches up without shifting
        // later polls.
        m_nextPollUs += std::int64_t{m_knobs.pollerPeriodMs} * 1000;
    }
    while (m_nextNoiseUs >= 0 && m_nextNoiseUs <= nowUs) {
        out.push_back({m_nextNoiseUs, NoiseBurst()});
        m_nextNoiseUs += Between(NOISE_GAP_MIN_US, NOISE_GAP_MAX_US);
    }
    // The polls were added before the noise, so the two must be merged by time; on a tie the
    // poller's bytes stay first.
    std::stable_sort(out.begin(), out.end(),
                     [](const CameraTransmission& a, const CameraTransmission& b) { return a.startUs < b.startUs; });
    return out;
}
