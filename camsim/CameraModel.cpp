// The simulated camera's answers to the three frames of the address protocol.
#include "camsim/CameraModel.h"

#include "protocol/CameraFrames.h"

#include <cstring>

namespace {

// The write frame's payload (after its 4-byte header): four fixed parameter bytes, then the new
// address. The fixed bytes are those of the tool's own write frame.
constexpr int WRITE_PAYLOAD_FROM = FRAME_POS_LENGTH + 1;
constexpr std::size_t WRITE_PAYLOAD_LENGTH = WRITE_FRAME_TEMPLATE[FRAME_POS_LENGTH];
constexpr const std::uint8_t* WRITE_PARAMS = WRITE_FRAME_TEMPLATE + WRITE_PAYLOAD_FROM;
constexpr std::size_t WRITE_PARAMS_LENGTH = WRITE_FRAME_POS_NEW_ADDRESS - WRITE_PAYLOAD_FROM;
constexpr std::uint8_t STATUS_DONE = REPLY_STATUS_DONE;
constexpr std::uint8_t STATUS_FAILED = 0x01;  // any other status: the camera's own failure
constexpr std::int64_t BITS_PER_BYTE = 10;    // start, 8 data, stop
constexpr std::int64_t US_PER_S = 1000000;

}  // namespace

CCamera::CCamera(std::uint8_t address, const CameraKnobs& knobs)
    : m_knobs(knobs), m_address(address), m_pendingAddress(address) {
    for (const CameraQuirk& q : knobs.quirks)
        if (q.address == address) m_quirk = q;
}

std::int64_t CCamera::ByteTimeUs() const {
    const std::int64_t baud = m_knobs.baud ? m_knobs.baud : CAMSIM_DEFAULT_BAUD;
    return BITS_PER_BYTE * US_PER_S / baud;
}

void CCamera::PlugIn(std::int64_t atUs, std::vector<CameraTransmission>* out) {
    m_presentFromUs = atUs;
    PowerOn(atUs, out);
}

void CCamera::Receive(std::uint8_t byte, std::int64_t nowUs, std::vector<CameraTransmission>* out) {
    if (!Present(nowUs)) return;
    CameraFrame frame;
    if (m_parser.Feed(byte, nowUs, &frame) && frame.address == m_address) Answer(frame, nowUs, out);
}

void CCamera::PowerOn(std::int64_t startUs, std::vector<CameraTransmission>* out) {
    if (m_knobs.banner.empty()) return;
    out->push_back({startUs, std::vector<std::uint8_t>(m_knobs.banner.begin(), m_knobs.banner.end())});
}

std::int64_t CCamera::Reply(std::vector<std::uint8_t> bytes, std::int64_t nowUs, std::vector<CameraTransmission>* out,
                            std::int64_t laterUs) {
    if (!m_repliedOnce) {
        bytes.insert(bytes.begin(), m_knobs.stray.begin(), m_knobs.stray.end());
        m_repliedOnce = true;
    }
    bytes.insert(bytes.begin(), m_knobs.glitch.begin(), m_knobs.glitch.end());
    const std::int64_t start = nowUs + std::int64_t{m_knobs.replyDelayMs} * 1000 + m_quirk.replyLateUs + laterUs;
    const std::int64_t end = start + std::int64_t(bytes.size()) * (ByteTimeUs() + m_quirk.byteGapUs);
    out->push_back({start, std::move(bytes), m_quirk.byteGapUs});
    return end;
}

std::uint8_t CCamera::DoneReplyAddress(std::uint8_t own) const {
    return m_knobs.doneReplyAddress >= 0 ? std::uint8_t(m_knobs.doneReplyAddress) : own;
}

void CCamera::Answer(const CameraFrame& frame, std::int64_t nowUs, std::vector<CameraTransmission>* out) {
    const std::uint8_t a = frame.address;
    switch (frame.command) {
    case CMD_QUERY: {
        std::vector<std::uint8_t> reply = {REPLY_START, a, CMD_QUERY, REPLY_LENGTH_NONE,
                                           std::uint8_t(CAMSIM_VERSION_LENGTH)};
        reply.insert(reply.end(), CAMSIM_VERSION_TEXT, CAMSIM_VERSION_TEXT + CAMSIM_VERSION_LENGTH);
        if (m_knobs.truncate >= 0 && std::size_t(m_knobs.truncate) < reply.size())
            reply.resize(std::size_t(m_knobs.truncate));
        reply.insert(reply.end(), std::size_t(m_knobs.extra > 0 ? m_knobs.extra : 0), CAMSIM_EXTRA_BYTE);
        Reply(std::move(reply), nowUs, out);
        break;
    }
    case CMD_WRITE_ADDRESS: {
        const bool wellFormed = frame.payload.size() == WRITE_PAYLOAD_LENGTH &&
                                std::memcmp(frame.payload.data(), WRITE_PARAMS, WRITE_PARAMS_LENGTH) == 0;
        if (wellFormed && !m_knobs.badWriteReply && !m_knobs.keepAddress)
            m_pendingAddress = frame.payload[WRITE_PARAMS_LENGTH];
        const std::uint8_t status = wellFormed && !m_knobs.badWriteReply ? STATUS_DONE : STATUS_FAILED;
        if (!m_knobs.noWriteReply)
            Reply({REPLY_START, DoneReplyAddress(a), CMD_WRITE_ADDRESS, REPLY_LENGTH_NONE, status}, nowUs, out);
        break;
    }
    case CMD_RESET: {
        // The camera restarts: the written address takes effect, and the power-on text follows.
        m_address = m_pendingAddress;
        // A late reset reply is only late: the camera restarts when it would have after an on-time one.
        const std::int64_t lateUs = std::int64_t{m_knobs.resetReplyDelayMs} * 1000;
        std::int64_t upAt = nowUs + std::int64_t{m_knobs.replyDelayMs} * 1000;
        if (!m_knobs.noResetReply)
            upAt = Reply({REPLY_START, DoneReplyAddress(a), CMD_RESET, REPLY_LENGTH_NONE, STATUS_DONE}, nowUs, out,
                         lateUs) -
                   lateUs;
        PowerOn(upAt + CAMSIM_REBOOT_US, out);
        break;
    }
    default: break;  // commands this tool never sends: a real camera would answer, ours stays silent
    }
}
