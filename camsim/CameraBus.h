// The RS485 line with one or more simulated cameras on it. Every camera hears every byte; what they
// send goes out one byte per byte time, so two cameras that answer the same frame interleave byte
// by byte (a collision: the tool sees a garbled reply). The line can also echo what it hears.
#pragma once

#include "camsim/CameraModel.h"

#include <cstdint>
#include <vector>

struct BusFrame {
    std::int64_t atUs;
    CameraFrame frame;
};

class CCameraBus {
public:
    // The late cameras are plugged in knobs.plugInMs after Start, and power on then.
    CCameraBus(const std::vector<std::uint8_t>& addresses, const CameraKnobs& knobs,
               const std::vector<std::uint8_t>& lateAddresses = {});

    // The simulation starts: with the power-on knob every camera present sends its banner.
    void Start(std::int64_t nowUs);
    // A byte the tool sent, heard at nowUs.
    void Receive(std::uint8_t byte, std::int64_t nowUs);
    // The bytes whose time on the line has come, in line order.
    std::vector<std::uint8_t> TakeDue(std::int64_t nowUs);
    // When the next byte is due; false when nothing waits.
    bool NextDue(std::int64_t* dueUs) const;
    // Every frame heard since the last call (any address), for the log.
    std::vector<BusFrame> TakeFrames();

    std::vector<std::uint8_t> Addresses() const;

private:
    struct Pending {
        std::int64_t dueUs;
        std::uint64_t order;  // ties at the same due time keep the order they were queued in
        std::uint8_t byte;
    };
    void Queue(const std::vector<CameraTransmission>& sends);
    std::size_t Earliest() const;

    std::vector<CCamera> m_cameras;
    std::size_t m_presentCount;  // m_cameras[0..m_presentCount) are there from the start
    CameraKnobs m_knobs;
    CFrameParser m_logParser;
    std::vector<BusFrame> m_frames;
    std::vector<Pending> m_pending;
    std::uint64_t m_order = 0;
    std::int64_t m_lineFreeUs = 0;  // the line carries one byte at a time
    std::int64_t m_byteTimeUs;
};
