// The RS485 line with one or more simulated cameras on it. Every camera hears every byte; what they
// send goes out one byte per byte time, so two cameras that answer the same frame interleave byte
// by byte (a collision: the tool sees a garbled reply). The line can also echo what it hears, and
// carry another master's polls and noise, which meet the cameras' replies byte by byte too.
#pragma once

#include "camsim/CameraModel.h"
#include "camsim/ForeignTraffic.h"

#include <cstdint>
#include <vector>

// What a byte taken from the line is (TakeDue's marks): another device's (a camera's, or the foreign
// traffic's), and the first or the last byte of its transmission. An echo or noise byte is none.
enum LineByteMark : std::uint8_t { MARK_NONE = 0, MARK_DEVICE = 1, MARK_FIRST = 2, MARK_LAST = 4 };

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
    // With wire timing: a byte the tool handed to the line at nowUs. It is on the wire from when the
    // line's transmitter is free for one byte time, and heard at the end of it. A byte of the tool's on
    // the wire while a camera is sending (from the first byte of a reply to the end of its last) is
    // a talk-over: counted, and returned true.
    bool ReceiveOnWire(std::uint8_t byte, std::int64_t nowUs);
    std::uint64_t TalkOvers() const { return m_talkOvers; }
    // The bytes whose time on the line has come, in line order; *marks (may be null) gets each one's
    // LineByteMark.
    std::vector<std::uint8_t> TakeDue(std::int64_t nowUs, std::vector<std::uint8_t>* marks = nullptr);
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
        std::uint8_t mark;  // LineByteMark
    };
    void Queue(const std::vector<CameraTransmission>& sends, bool camera = true);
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
    // The cameras' transmissions on the wire, first byte's start to last byte's end (recent ones).
    struct OnWire {
        std::int64_t fromUs, toUs;
    };
    std::vector<OnWire> m_cameraSends;
    std::int64_t m_toolLineFreeUs = 0;  // the tool's transmitter sends one byte at a time
    std::uint64_t m_talkOvers = 0;
    CForeignTraffic m_foreign;  // another master and its slave, noise
};
