// Cuts the bytes heard on the line into frames: 0x56, address, command, length, payload. Bytes
// outside a frame are dropped until the next 0x56, and a frame that stalls is abandoned.
#pragma once

#include <cstdint>
#include <vector>

struct CameraFrame {
    std::uint8_t address = 0;
    std::uint8_t command = 0;
    std::vector<std::uint8_t> payload;  // the bytes after the length byte
    std::vector<std::uint8_t> raw;      // the whole frame as received
};

class CFrameParser {
public:
    // Feeds one byte heard at nowUs; true when it completes a frame, which is then in *frame.
    bool Feed(std::uint8_t byte, std::int64_t nowUs, CameraFrame* frame);

private:
    enum class State { Hunt, Address, Command, Length, Payload };
    State m_state = State::Hunt;
    CameraFrame m_frame;
    std::size_t m_length = 0;
    std::int64_t m_lastUs = 0;
};
