// One simulated RS485 camera: it keeps a bus address, answers the query, write-address and reset
// frames sent to it, and sends its power-on text after a reset. Time is passed in, so the model
// never sleeps and runs on any clock.
#pragma once

#include "camsim/CameraKnobs.h"
#include "camsim/FrameParser.h"

#include <cstdint>
#include <vector>

// Bytes the camera puts on the line, starting at startUs, one byte time apart.
struct CameraTransmission {
    std::int64_t startUs = 0;
    std::vector<std::uint8_t> bytes;
    std::int64_t gapUs = 0;  // between two bytes, beyond the byte time
};

class CCamera {
public:
    CCamera(std::uint8_t address, const CameraKnobs& knobs);

    // A camera plugged in late: deaf and silent until PlugIn, then it powers on.
    void Unplug() { m_presentFromUs = NEVER_US; }
    void PlugIn(std::int64_t atUs, std::vector<CameraTransmission>* out);
    bool Present(std::int64_t nowUs) const { return nowUs >= m_presentFromUs; }

    // A byte heard on the line at nowUs (the end of its byte time). What the camera sends in answer
    // is appended to *out.
    void Receive(std::uint8_t byte, std::int64_t nowUs, std::vector<CameraTransmission>* out);
    // The power-on text, sent at startUs.
    void PowerOn(std::int64_t startUs, std::vector<CameraTransmission>* out);

    std::uint8_t Address() const { return m_address; }
    // The address that the next reset makes current.
    std::uint8_t PendingAddress() const { return m_pendingAddress; }
    std::int64_t ByteTimeUs() const;

private:
    void Answer(const CameraFrame& frame, std::int64_t nowUs, std::vector<CameraTransmission>* out);
    // Queues a reply after the reply delay, with the stray bytes in front of the first one.
    std::int64_t Reply(std::vector<std::uint8_t> bytes, std::int64_t nowUs, std::vector<CameraTransmission>* out,
                       std::int64_t laterUs = 0);
    std::uint8_t DoneReplyAddress(std::uint8_t own) const;

    CameraKnobs m_knobs;
    CFrameParser m_parser;
    std::uint8_t m_address;
    std::uint8_t m_pendingAddress;
    bool m_repliedOnce = false;
    CameraQuirk m_quirk;  // its own timing (address unused)
    static constexpr std::int64_t NEVER_US = INT64_MAX;
    std::int64_t m_presentFromUs = 0;
};
