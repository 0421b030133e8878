// Runs the simulated line on a transport: a poll loop that feeds what the tool sends to the cameras
// and writes their answers at the baud's byte time, until stopped (POSIX). Used by zarvik-camsim and,
// in a thread, by zarvik-cli's demo.
#pragma once

#include "camsim/CameraBus.h"
#include "camsim/SimTransport.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct SimConfig {
    std::vector<std::uint8_t> addresses{CAMSIM_DEFAULT_ADDRESS};
    std::vector<std::uint8_t> lateAddresses;  // cameras plugged in knobs.plugInMs after the start
    CameraKnobs knobs;
    std::string link;     // kept as a symlink to the pty's slave while the simulation runs
    std::string device;   // a real serial port instead of a pty
    std::string logPath;  // every frame received, with a timestamp
    bool watchClose = false;
    double seconds = 0;  // run time; 0: until stopped
    // Faults of the line itself, beside the cameras' own:
    int vanishAfterMs = -1;  // the device goes away: the simulator closes its end and ends (a pulled adapter)
    bool stream = false;     // noise at the line rate without a pause, as a device that streams
    bool flood = false;      // noise as fast as the port takes it
    // The tool's bytes take their byte time on the line, one after another, and a byte of the tool's
    // sent while a camera is sending is logged as a talk-over (the half-duplex rule broken).
    bool wireTime = false;
    // A USB adapter's latency timer: what the line carries reaches the tool only when the adapter's
    // buffer has held its first byte this long, or holds a full packet.
    int latencyMs = 0;
};

// The log line of a talk-over begins with this.
constexpr const char SIM_LOG_TALK_OVER[] = "talk-over";
// The log line of a byte the tool sent while another device's transmission that had begun to reach
// it was still coming: "sent-into-reply 56 after 23.4 ms, longest pause 5.3 ms". The byte was
// written after the transmission's first byte had been there that long at least (the input was
// seen empty after it), and before its last byte came; the pause is the longest the transmission
// can have stood still before the byte was written. Judged on what reached the tool, not on the
// simulated wire, so a loaded machine moves the figures only by how late the simulator looks.
constexpr const char SIM_LOG_SENT_INTO_REPLY[] = "sent-into-reply";

// Lines written to the event stream (stdout of zarvik-camsim) in watch-close mode.
constexpr const char SIM_EVENT_CLOSED[] = "closed";      // no other process holds the pty's slave
constexpr const char SIM_EVENT_OPENED[] = "opened";      // a process opened it again
constexpr const char SIM_EVENT_VANISHED[] = "vanished";  // --vanish-after-ms: the line is gone

class CSimRunner {
public:
    explicit CSimRunner(SimConfig config);
    ~CSimRunner();  // removes the link
    CSimRunner(const CSimRunner&) = delete;
    CSimRunner& operator=(const CSimRunner&) = delete;

    // Makes the pty (or opens the device) and the link, and opens the log.
    bool Open(std::string* error);
    // The path a tool opens: the pty's slave or the device.
    const std::string& PortPath() const { return m_transport.path; }

    // Runs until Stop(), the run time or a device failure. Watch-close events go to events (may be
    // null). Returns 0, or 1 when the device failed.
    int Run(std::FILE* events);
    // Any thread, and from a signal handler: makes Run return.
    void Stop();

    // The cameras' current addresses (after Run has returned, or from Run's thread).
    std::vector<std::uint8_t> Addresses() const { return m_bus.Addresses(); }

private:
    std::int64_t NowUs() const;
    void LogFrames();
    void LogLine(const std::string& text);
    void Event(std::FILE* events, const char* text);
    bool WriteDue(std::int64_t nowUs, std::string* failure);
    bool ReadInput(std::int64_t nowUs, std::string* failure);
    bool LineGarbled() const;
    // The noise of --stream and --flood: a fixed pseudo-random sequence, so a run can be repeated.
    std::uint8_t NextNoise();
    void AddStreamDue(std::int64_t nowUs, std::vector<std::uint8_t>* out);
    bool WriteFlood(std::string* failure);

    SimConfig m_config;
    CCameraBus m_bus;
    SimTransport m_transport;
    CUniqueFd m_stopRead;
    CUniqueFd m_stopWrite;
    std::FILE* m_log = nullptr;
    bool m_linked = false;
    std::int64_t m_startUs = 0;
    std::int64_t m_streamNextUs = 0;
    std::uint32_t m_noise = 0x2545F491u;
    std::vector<std::uint8_t> m_held;       // held by the adapter (latency timer) since m_heldSinceUs
    std::vector<std::uint8_t> m_heldMarks;  // their LineByteMark
    std::int64_t m_heldSinceUs = 0;
    // What has reached the tool of other devices' transmissions (for SIM_LOG_SENT_INTO_REPLY).
    struct Delivery {
        int open = 0;                     // transmissions whose first byte was written and last not yet
        std::int64_t firstUs = 0;         // the earliest open one's first byte: when its write had ended
        std::int64_t lastUs = 0;          // the latest byte of them: when its write began
        std::int64_t longestPauseUs = 0;  // between two of their bytes
    };
    Delivery m_delivery;
    // The input was last seen empty then (what is read next was written after it), and what had
    // reached the tool by then.
    std::int64_t m_inputEmptyUs = 0;
    Delivery m_deliveryAtEmpty;
    void NoteDelivered(const std::vector<std::uint8_t>& marks, std::int64_t writeFromUs, std::int64_t writeToUs);
    void NoteInputEmpty(std::int64_t sinceUs);
    void NoteSentIntoDelivery(std::uint8_t byte, std::int64_t readToUs);
    // When the held bytes go to the tool; false when none are held.
    bool HeldDue(std::int64_t* dueUs) const;
};
