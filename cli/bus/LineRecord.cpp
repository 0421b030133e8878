// The foreign traffic of one command, and what it shows: rhythm, framing, state.
#include "cli/bus/LineRecord.h"

#include "cli/bus/BusReplies.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr std::size_t SAMPLE_BYTES = 16;
constexpr std::size_t RHYTHM_STARTS_KEPT = 64;
constexpr std::size_t ANOMALIES_KEPT = 16;
constexpr std::size_t MODBUS_FRAME_MIN = 4;    // address, function, CRC
constexpr std::size_t MODBUS_FRAME_MAX = 256;  // the longest RTU frame
// A rhythm: at least this many intervals, and most of them within a tenth of their median.
constexpr std::size_t RHYTHM_INTERVALS_MIN = 2;
constexpr std::int64_t RHYTHM_TOLERANCE_DIV = 10;
constexpr std::int64_t RHYTHM_TOLERANCE_MIN_MS = 5;
}  // namespace

std::uint16_t ModbusCrc(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

bool IsModbusRtu(const std::vector<std::uint8_t>& b) {
    if (b.size() > 4 * MODBUS_FRAME_MAX) return false;  // a stream, not a master and its slaves
    // Frames back to back (a master's request and its slave's answer in one burst): each is the
    // shortest run from its start whose last two bytes are its CRC.
    std::size_t at = 0;
    while (at < b.size()) {
        std::size_t end = 0;
        for (std::size_t len = MODBUS_FRAME_MIN; len <= MODBUS_FRAME_MAX && at + len <= b.size(); ++len) {
            const std::uint16_t crc = ModbusCrc(b.data() + at, len - 2);
            if (b[at + len - 2] == (crc & 0xFF) && b[at + len - 1] == (crc >> 8)) {
                end = at + len;
                break;
            }
        }
        if (end == 0) return false;
        at = end;
    }
    return !b.empty();
}

std::int64_t RhythmMs(const std::vector<std::int64_t>& starts, std::int64_t resolutionMs) {
    if (starts.size() < RHYTHM_INTERVALS_MIN + 1) return 0;
    std::vector<std::int64_t> intervals;
    for (std::size_t i = 1; i < starts.size(); ++i) intervals.push_back(starts[i] - starts[i - 1]);
    std::vector<std::int64_t> sorted = intervals;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const std::int64_t median = sorted[sorted.size() / 2];
    if (median <= 0) return 0;
    const std::int64_t tolerance = std::max({RHYTHM_TOLERANCE_MIN_MS, median / RHYTHM_TOLERANCE_DIV, resolutionMs});
    if (median <= 2 * resolutionMs) return 0;  // no finer than the times are known
    std::size_t near = 0, multiple = 0;
    for (std::int64_t i : intervals) {
        // A burst that fell into a step of ours was not heard apart: twice the period counts too.
        const std::int64_t k = (i + median / 2) / median;
        if (k >= 1 && std::llabs(i - k * median) <= tolerance) (k == 1 ? near : multiple) += 1;
    }
    const std::size_t n = intervals.size();
    return near * 2 >= n && (near + multiple) * 4 >= n * 3 ? median : 0;
}

void CLineRecord::AddForeign(const Burst& burst) {
    if (burst.bytes.empty()) return;
    m_bytes += burst.bytes.size();
    m_shortest = m_bursts == 0 ? burst.bytes.size() : std::min(m_shortest, burst.bytes.size());
    m_longest = std::max(m_longest, burst.bytes.size());
    ++m_bursts;
    if (IsModbusRtu(burst.bytes)) ++m_modbusBursts;
    if (m_sample.empty())
        m_sample.assign(burst.bytes.begin(),
                        burst.bytes.begin() + std::ptrdiff_t(std::min(SAMPLE_BYTES, burst.bytes.size())));
    if (m_starts.size() >= RHYTHM_STARTS_KEPT) m_starts.erase(m_starts.begin());
    m_starts.push_back(burst.startMs);
}

void CLineRecord::AddAnomaly(const std::string& text) {
    ++m_anomalyCount;
    if (m_anomalies.size() < ANOMALIES_KEPT) m_anomalies.push_back(text);
}

bool CLineRecord::Structured() const {
    return (m_bursts > 0 && 2 * m_modbusBursts > m_bursts) || RhythmMs(m_starts, m_resolutionMs) > 0;
}

LineSummary CLineRecord::Summary() const {
    LineSummary s;
    s.state = m_neverQuiet ? LINE_NEVER_QUIET : m_bytes > 0 ? LINE_TRAFFIC : LINE_QUIET;
    s.bytes = m_bytes;
    s.bursts = m_bursts;
    s.shortest = m_shortest;
    s.longest = m_longest;
    s.sample = HexBytes(m_sample);
    s.rhythmMs = RhythmMs(m_starts, m_resolutionMs);
    s.modbus = m_bursts > 0 && 2 * m_modbusBursts > m_bursts;
    s.anomalies = m_anomalies;
    if (m_anomalyCount > m_anomalies.size())
        s.anomalies.push_back("and " + std::to_string(m_anomalyCount - m_anomalies.size()) + " more");
    return s;
}

std::string LineSummary::Words() const {
    if (state == LINE_QUIET) return anomalies.empty() ? "" : "Heard on the line: " + anomalies.front() + ".";
    std::string s = state == LINE_NEVER_QUIET ? "The line never went quiet" : "The line carries other traffic";
    s += ": " + std::to_string(bytes) + " byte(s) in " + std::to_string(bursts) + " burst(s) of " +
         (shortest == longest ? std::to_string(shortest) : std::to_string(shortest) + ".." + std::to_string(longest)) +
         " bytes";
    if (modbus) s += ", Modbus RTU frames (their CRC checks out)";
    if (rhythmMs > 0) s += ", one every " + std::to_string(rhythmMs) + " ms";
    if (!sample.empty()) s += "; for example " + sample;
    s += ". None of it was taken for a camera.";
    if (!anomalies.empty()) s += " Also heard: " + anomalies.front() + (anomalies.size() > 1 ? " and more" : "") + ".";
    return s;
}
