// The simulated line: cameras, echo and the one-byte-at-a-time schedule of what they send.
#include "camsim/CameraBus.h"

#include <algorithm>

// The cameras present from the start come first and the late ones after them, so m_presentCount
// alone tells them apart. A throwaway camera works out the byte time, 260 us at 38400 baud;
// m_foreign needs it, so that member must stay declared before m_foreign.
CCameraBus::CCameraBus(const std::vector<std::uint8_t>& addresses, const CameraKnobs& knobs,
                       const std::vector<std::uint8_t>& lateAddresses)
    : m_presentCount(addresses.size()),
      m_knobs(knobs),
      m_byteTimeUs(CCamera(0, knobs).ByteTimeUs()),
      m_foreign(knobs.foreign, m_byteTimeUs) {
    for (std::uint8_t a : addresses) m_cameras.emplace_back(a, knobs);
    for (std::uint8_t a : lateAddresses) {
        m_cameras.emplace_back(a, knobs);
        m_cameras.back().Unplug();
    }
}

void CCameraBus::Start(std::int64_t nowUs) {
    std::vector<CameraTransmission> sends;
    for (std::size_t i = 0; i < m_cameras.size(); ++i) {
        // A late camera powers on at its plug-in whatever the power-on knob says.
        if (i >= m_presentCount)
            m_cameras[i].PlugIn(nowUs + std::int64_t{m_knobs.plugInMs} * 1000, &sends);
        else if (m_knobs.powerOn)
            m_cameras[i].PowerOn(nowUs + std::int64_t{m_knobs.powerOnDelayMs} * 1000, &sends);
    }
    Queue(sends);
    m_foreign.Start(nowUs);
}

void CCameraBus::Receive(std::uint8_t byte, std::int64_t nowUs) {
    // Queued before the cameras hear the byte, the echo goes first where a reply is due at the
    // same time.
    if (m_knobs.echo) Queue({{nowUs, {byte}}}, false);
    CameraFrame frame;
    if (m_logParser.Feed(byte, nowUs, &frame)) m_frames.push_back({nowUs, frame});
    std::vector<CameraTransmission> sends;
    for (CCamera& c : m_cameras) c.Receive(byte, nowUs, &sends);
    Queue(sends);
}

bool CCameraBus::ReceiveOnWire(std::uint8_t byte, std::int64_t nowUs) {
    // Two bytes handed over at 1000 us with a byte time of 260 us take 1000 to 1260 and 1260 to
    // 1520. As the start never moves back, a transmission over by then cannot meet a later byte.
    const std::int64_t from = std::max(nowUs, m_toolLineFreeUs);
    const std::int64_t to = from + m_byteTimeUs;
    m_toolLineFreeUs = to;
    // Transmissions long over are forgotten; those still to come stay.
    m_cameraSends.erase(
        std::remove_if(m_cameraSends.begin(), m_cameraSends.end(), [from](const OnWire& w) { return w.toUs <= from; }),
        m_cameraSends.end());
    bool talkOver = false;
    // Both spans exclude their end, so a byte that starts just as a reply ends is no talk-over.
    for (const OnWire& w : m_cameraSends) talkOver = talkOver || (from < w.toUs && w.fromUs < to);
    m_talkOvers += talkOver ? 1 : 0;
    Receive(byte, to);
    return talkOver;
}

void CCameraBus::Queue(const std::vector<CameraTransmission>& sends, bool camera) {
    for (const CameraTransmission& t : sends) {
        // With 260 us a byte and a gap of 100 us, three bytes start at 0, 360 and 720 us, and the
        // transmission ends at 980 us.
        const std::int64_t step = m_byteTimeUs + t.gapUs;
        for (std::size_t i = 0; i < t.bytes.size(); ++i) {
            const unsigned mark =
                !camera ? MARK_NONE
                        : MARK_DEVICE | (i == 0 ? MARK_FIRST : 0) | (i + 1 == t.bytes.size() ? MARK_LAST : 0);
            m_pending.push_back({t.startUs + std::int64_t(i) * step, m_order++, t.bytes[i], std::uint8_t(mark)});
        }
        // On the wire until its last byte's end; the pause after that byte is the line's, not its.
        if (camera && !t.bytes.empty())
            m_cameraSends.push_back({t.startUs, t.startUs + std::int64_t(t.bytes.size() - 1) * step + m_byteTimeUs});
    }
}

// m_pending is unsorted, hence the scan. It must not be empty: the result would be 0 all the same.
std::size_t CCameraBus::Earliest() const {
    std::size_t best = 0;
    for (std::size_t i = 1; i < m_pending.size(); ++i) {
        const Pending& p = m_pending[i];
        const Pending& b = m_pending[best];
        if (p.dueUs < b.dueUs || (p.dueUs == b.dueUs && p.order < b.order)) best = i;
    }
    return best;
}

bool CCameraBus::NextDue(std::int64_t* dueUs) const {
    std::int64_t foreignUs = 0;
    const bool foreign = m_foreign.NextStart(&foreignUs);
    if (m_pending.empty()) {
        if (foreign) *dueUs = foreignUs;
        return foreign;
    }
    *dueUs = std::max(m_pending[Earliest()].dueUs, m_lineFreeUs);
    // Foreign traffic that has not begun is not in m_pending yet, so its start is a time to wake
    // for as well.
    if (foreign) *dueUs = std::min(*dueUs, foreignUs);
    return true;
}

std::vector<std::uint8_t> CCameraBus::TakeDue(std::int64_t nowUs, std::vector<std::uint8_t>* marks) {
    Queue(m_foreign.TakeBegun(nowUs));
    std::vector<std::uint8_t> out;
    while (!m_pending.empty()) {
        const std::size_t i = Earliest();
        // Time counts from the byte's own slot and not from nowUs, so a late call catches up:
        // bytes due at 0 and 260 us, taken at 600, leave the line free at 520.
        const std::int64_t at = std::max(m_pending[i].dueUs, m_lineFreeUs);
        if (at > nowUs) break;
        out.push_back(m_pending[i].byte);
        if (marks) marks->push_back(m_pending[i].mark);
        m_lineFreeUs = at + m_byteTimeUs;
        m_pending.erase(m_pending.begin() + std::ptrdiff_t(i));
    }
    return out;
}

std::vector<BusFrame> CCameraBus::TakeFrames() {
    std::vector<BusFrame> frames;
    frames.swap(m_frames);
    return frames;
}

std::vector<std::uint8_t> CCameraBus::Addresses() const {
    std::vector<std::uint8_t> a;
    for (const CCamera& c : m_cameras) a.push_back(c.Address());
    return a;
}
