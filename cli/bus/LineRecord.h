// What the line carried beside our cameras during one command: the bursts of other traffic, and
// what they tell (a rhythm, a checksum framing that checks out), the replies no query of ours asked
// for, and the line's state in a word: quiet, other traffic, or never quiet.
#pragma once

#include "cli/bus/HeardBytes.h"

#include <cstdint>
#include <string>
#include <vector>

// How long a command listens to the line before its first frame. A poller on a field bus asks its
// devices every 100..250 ms as a rule: half a second holds at least two of its exchanges, enough to
// say that the line carries traffic, and costs a scan of 7.7 s less than a tenth.
constexpr std::int64_t LISTEN_BEFORE_TALK_MS = 500;

constexpr char LINE_QUIET[] = "quiet";
constexpr char LINE_TRAFFIC[] = "traffic";
constexpr char LINE_NEVER_QUIET[] = "never_quiet";

// Modbus RTU's CRC-16 (polynomial 0xA001 reflected, start 0xFFFF), as sent: low byte first.
std::uint16_t ModbusCrc(const std::uint8_t* bytes, std::size_t count);
// The bytes are one or more whole Modbus RTU frames back to back, each with a CRC that checks out.
bool IsModbusRtu(const std::vector<std::uint8_t>& bytes);

// The rhythm of bursts: the period at which most of them begin, or 0 where there is none.
// resolutionMs: how far apart in time the bursts' start times may stand from the truth.
std::int64_t RhythmMs(const std::vector<std::int64_t>& startsMs, std::int64_t resolutionMs = 0);

struct LineSummary {
    std::string state = LINE_QUIET;
    std::uint64_t bytes = 0;                // foreign bytes heard
    std::uint64_t bursts = 0;               // foreign bursts heard
    std::size_t shortest = 0, longest = 0;  // bytes in a burst
    std::string sample;                     // the first burst's first bytes, "%02X " spaced
    std::int64_t rhythmMs = 0;
    bool modbus = false;                 // most bursts are Modbus RTU frames whose CRC checks out
    std::vector<std::string> anomalies;  // replies that no query asked for, and the like
    std::string Words() const;           // "the line carries other traffic: ..." ("" when quiet)
};

class CLineRecord {
public:
    void Clear() { *this = CLineRecord(); }
    // The times of the bursts are known only this closely (bytes read in gathered batches).
    void SetResolutionMs(std::int64_t ms) { m_resolutionMs = ms; }
    // A burst that was no reply of a camera to a query of ours.
    void AddForeign(const Burst& burst);
    void AddAnomaly(const std::string& text);
    // The line never went quiet when the command needed it to.
    void SetNeverQuiet() { m_neverQuiet = true; }
    bool NeverQuiet() const { return m_neverQuiet; }
    bool Quiet() const { return m_bytes == 0 && !m_neverQuiet; }
    // The bursts carry a structure: a rhythm, or frames whose checksum checks out. A wrong rate
    // shows none, so the monitor blames the rate only where this is false.
    bool Structured() const;
    LineSummary Summary() const;

private:
    std::uint64_t m_bytes = 0;
    std::uint64_t m_bursts = 0;
    std::uint64_t m_modbusBursts = 0;
    std::size_t m_shortest = 0, m_longest = 0;
    std::vector<std::uint8_t> m_sample;
    std::vector<std::int64_t> m_starts;  // of the latest bursts, for the rhythm
    std::vector<std::string> m_anomalies;
    std::uint64_t m_anomalyCount = 0;
    bool m_neverQuiet = false;
    std::int64_t m_resolutionMs = 0;
};
