// The camera's frame parser: resynchronises on 0x56 and on a pause inside a frame.
#include "camsim/FrameParser.h"

#include "camsim/CameraKnobs.h"
#include "protocol/CameraFrames.h"

bool CFrameParser::Feed(std::uint8_t byte, std::int64_t nowUs, CameraFrame* frame) {
    // A frame that stopped half-way (a lost byte) must not swallow the start of the next one.
    if (m_state != State::Hunt && nowUs - m_lastUs > CAMSIM_FRAME_GAP_US) m_state = State::Hunt;
    m_lastUs = nowUs;

    switch (m_state) {
    case State::Hunt:
        if (byte == FRAME_START) {
            m_frame = CameraFrame{};
            m_frame.raw.push_back(byte);
            m_state = State::Address;
        }
        return false;
    case State::Address:
        m_frame.raw.push_back(byte);
        m_frame.address = byte;
        m_state = State::Command;
        return false;
    case State::Command:
        m_frame.raw.push_back(byte);
        m_frame.command = byte;
        m_state = State::Length;
        return false;
    case State::Length:
        m_frame.raw.push_back(byte);
        m_length = byte;
        m_state = State::Payload;
        break;
    case State::Payload:
        m_frame.raw.push_back(byte);
        m_frame.payload.push_back(byte);
        break;
    }
    if (m_frame.payload.size() < m_length) return false;
    *frame = m_frame;
    m_state = State::Hunt;
    return true;
}
