// What else an RS485 line carries beside our cameras: another master polling its slave at a fixed
// period (a Modbus RTU read and its answer), and bursts of noise from a bad ground that now and then
// hold the pattern of a camera's reply. Seeded, so that a run can be repeated byte for byte.
#pragma once

#include "camsim/CameraModel.h"

#include <cstdint>
#include <vector>

// The poller's request and its slave's answer: Modbus RTU, read one holding register, CRC included.
extern const std::vector<std::uint8_t> POLLER_REQUEST;
extern const std::vector<std::uint8_t> POLLER_ANSWER;
// From the end of the request to the first byte of the answer (the slave's turn-around).
constexpr std::int64_t POLLER_TURNAROUND_US = 3000;
// The first poll comes this long after the start, so that it does not meet the tool's first frame.
constexpr std::int64_t POLLER_FIRST_US = 37000;
// Noise bursts stand this far apart at least and at most.
constexpr std::int64_t NOISE_GAP_MIN_US = 20000;
constexpr std::int64_t NOISE_GAP_MAX_US = 250000;

class CForeignTraffic {
public:
    CForeignTraffic(const ForeignKnobs& knobs, std::int64_t byteUs);
    bool Active() const { return m_knobs.pollerPeriodMs > 0 || m_knobs.noise; }
    void Start(std::int64_t nowUs);
    // When the next transmission begins; false when there is none.
    bool NextStart(std::int64_t* atUs) const;
    // The transmissions that begin at or before nowUs, in order of their start.
    std::vector<CameraTransmission> TakeBegun(std::int64_t nowUs);

private:
    std::uint32_t Next();  // xorshift32
    std::int64_t Between(std::int64_t lo, std::int64_t hi);
    std::vector<std::uint8_t> NoiseBurst();

    ForeignKnobs m_knobs;
    std::int64_t m_byteUs;
    std::uint32_t m_state;
    std::int64_t m_nextPollUs = -1;
    std::int64_t m_nextNoiseUs = -1;
};
