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
    std::vector<std::uint8_t> m_held;  // held by the adapter (latency timer) since m_heldSinceUs
    std::int64_t m_heldSinceUs = 0;
    // When the held bytes go to the tool; false when none are held.
    bool HeldDue(std::int64_t* dueUs) const;
};
