// The engine's host on the command line: the headless loop is its window, CSerialPort its port, the
// console its status line and boxes. The engine watches the idle line for the power-on text (monitor);
// the CLI's own exchanges (cli/scan/LineExchange) take the received bytes while they run.
#pragma once

#include "cli/bus/EchoFilter.h"
#include "cli/bus/LineRecord.h"
#include "cli/host/CliConsole.h"
#include "cli/host/CliOutcome.h"
#include "cli/host/ReceiveLedger.h"
#include "platform/HeadlessLoop.h"
#include "protocol/AddressEngine.h"
#include "serial/SerialPort.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The CLI's own timer, outside the engine's ids 1..5: it ends the steps of the CLI's own exchanges.
constexpr UINT TIMER_CLI_STEP = 101;
// The received bytes gathered for printing are written at the end of a batch once the oldest of them
// has waited CLI_FLUSH_MS, and by this timer when no batch has come for CLI_FLUSH_MS: while bytes keep
// coming it never fires, so it costs the loop no wake of its own.
constexpr UINT TIMER_CLI_FLUSH = 102;
constexpr UINT CLI_FLUSH_MS = 10;
// How long the channel gathers a paced line's bytes in `monitor` before it reads them: each pause
// saves a wake of the monitor thread and of the loop (about 115 bytes per 10 ms come at 115200 baud),
// and a byte still shows within about 50 ms.
constexpr UINT CLI_GATHER_MS = 40;
// How long the end of a monitor waits at most for the bytes the channel gathered before it.
constexpr int GATHER_END_LIMIT_MS = 250;
// Posted by the monitor thread when the port went away, so that a waiting loop looks at once.
constexpr UINT WM_CLI_PORT_LOST = WM_USER + 0x100;
// A time before any byte: the line has been quiet since ever.
constexpr std::int64_t LONG_AGO_MS = -1000000;

class CCliHost : public CHeadlessWindow, public CAddressEngine {
public:
    explicit CCliHost(CCliConsole* console);
    ~CCliHost() override;

    // Opens device (a path, or COMn on Windows) at baud and starts the monitor thread. False with
    // *error when the port cannot be opened or configured. shownAs: the device as the user named it,
    // for the words ("": device).
    bool Open(const std::string& device, unsigned portnr, unsigned baud, std::string* error,
              const std::string& shownAs = "");
    // Stops the monitor thread and puts the engine in its closed state. Returns only once the thread
    // has ended, serving its synchronous messages meanwhile: nothing of this object may die while the
    // thread can still call it. Bytes that come while the port closes are dropped.
    void Close();

    // The monitor's receive: the channel gathers a paced line's bytes for up to CLI_GATHER_MS before
    // it hands them over, so that the loop is woken once per pause rather than once per write. The
    // other commands read every byte at once: their steps and quiet checks judge the line by it.
    void GatherReceive();
    // Ends the gathering. With drain, first waits (serving the loop) until the pause under way has
    // ended and the bytes read after it are handled: at most CLI_GATHER_MS and a little, and
    // GATHER_END_LIMIT_MS on a machine that is far behind. Without, the end is at once.
    void EndGathering(bool drain);

    // Pump() results beside CHeadlessWindow's RUN_DONE, RUN_TIMEOUT and RUN_QUIT.
    static constexpr int RUN_PORT_LOST = 3;
    static constexpr int RUN_DEADLINE = 4;
    // Runs the loop until done(), the time limit (negative: none), Ctrl-C (RUN_QUIT), the port
    // going away (RUN_PORT_LOST), or the command's deadline (RUN_DEADLINE). Every wait of the
    // command line goes through here.
    int Pump(const std::function<bool()>& done, int timeoutMs);
    // The command's bound: no wait goes on past atMs (loop time; negative: none). Nothing heard on
    // the line moves it.
    void SetDeadline(std::int64_t atMs) { m_deadlineMs = atMs; }
    std::int64_t Deadline() const { return m_deadlineMs; }
    bool DeadlinePassed() const { return m_deadlineMs >= 0 && NowMs() >= m_deadlineMs; }
    // What the line carried beside our cameras during the command (cleared when the port opens).
    CLineRecord& Line() { return m_line; }
    const CLineRecord& Line() const { return m_line; }
    // The port went away while open (an adapter pulled, a device that hung up): the channel reported
    // a failure from its monitor thread, which then stops using the device.
    bool PortLost() const;

    // What came back since the port was opened: any byte at all (an echo not counted), and whether
    // any of it was a camera (a valid query reply, or a power-on text that holds "Init"). --baud auto
    // takes a rate only on the latter.
    std::size_t BytesHeard() const { return m_received.HeardCount(); }
    bool HeardCamera() const { return m_received.HeardCamera(); }
    bool PowerOnSeen() const { return m_received.PowerOnSeen(); }
    void NoteValidReply() { m_received.NoteValidReply(); }

    // Every power-on check this host has seen: the engine's verdict and the status text that
    // went with it (code page 936).
    struct Verdict {
        PowerOnResult result;
        std::string text;
        bool traffic = false;  // no "Init", but the bytes were another device's frames: no rate is blamed
    };
    // The monitor: every byte heard goes to the line record, in bursts, so that a power-on check
    // that found no text can tell another device's frames from a wrong rate.
    void RecordLine() { m_recordLine = true; }
    void EndLineRecord() { FlushLineBurst(true); }
    static const char* OtherTrafficWords();
    const std::vector<Verdict>& Verdicts() const { return m_verdicts; }

    unsigned Baud() const { return m_baud; }

    // --fast: the CLI's scan steps last stepMs instead of the engine's period (0: its period).
    void SetFastScan(unsigned stepMs) { m_fastStepMs = stepMs; }
    // The step of the CLI's own scans: the fast step, or the engine's period.
    unsigned ScanStepMs() const { return m_fastStepMs ? m_fastStepMs : PERIOD_SCAN_MS; }
    // --echo: our own frames coming back from the adapter are dropped before anything sees them.
    // Without it they are only recognised, so that the flag can be suggested.
    void SetDropEcho(bool drop) { m_dropEcho = drop; }
    bool DropsEcho() const { return m_dropEcho; }
    bool EchoSeen() const { return m_echo.EchoSeen(); }
    CCliConsole& Console() { return *m_console; }

    // While a listener is set the received bytes go to it and not to the engine: the CLI's own
    // exchanges (survey, verification, batch addressing) with the engine left idle. Our own frames
    // coming back from an echoing adapter never reach it, with --echo or without.
    void SetRawListener(std::function<void(std::uint8_t)> listener) { m_rawListener = std::move(listener); }
    // Sends a frame of the CLI's own, as the engine's frames are sent. Returns once the channel has
    // written it (see AwaitSendWritten): a step counts from then.
    void SendFrame(const std::vector<std::uint8_t>& frame);
    // Received bytes on their way to the loop: in the system's queue, in the channel's hands, or
    // queued for the loop. A step that sees them has a reply coming, whatever the clock says.
    bool InputOnItsWay();
    // The loop's time of the last byte received, an echo included: when the channel read it. While a
    // byte is handled it is that byte's time.
    std::int64_t LastLineActivityMs() const { return m_lastRxMs; }
    bool EchoInProgress() const { return m_echo.InProgress(); }

    // The CLI's own operations show the dialog's status line and boxes at the same points of a query
    // or a modify, so that the operator reads the same progress (code page 936 texts).
    void ShowStatus(const char* text) { HostSetStatus(text); }
    void ShowBox(const char* text) { m_console->Box(text); }
    // What the host saw. Texts are code page 936.
    const std::string& LastStatus() const { return m_status; }
    // "%02X " for each of the last RX_TAIL_BYTES bytes received, and how many were received in all.
    std::string ReceivedHex() const { return m_received.LatestHex(); }
    std::uint64_t ReceivedCount() const { return m_received.Count(); }
    std::vector<PortErrorRecord> PortErrors();
    std::size_t PortErrorCount();
    // The port's failures, in the CLI's words from their record (any thread: the monitor thread
    // reports its own).
    void OnPortFailure(const CPortFailure& failure, const char* text, const char* caption) override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    // This host stops its port in Close(), after it has marked itself closed: the closed mark ends a
    // batch at the very byte, the port's own stop covers the rest.
    bool ByteBatchStopped(bool (*stopped)(void*), void* context) override;
    void ByteBatchDone(std::size_t delivered, std::size_t count) override;
    void HostSendBytes(const std::uint8_t* data, int count) override;
    void HostSetTimer(unsigned id, unsigned periodMs) override;
    void HostKillTimer(unsigned id) override;
    void HostSetStatus(const char* text) override;
    void HostEnableButton(EngineButton button, bool enable) override;
    void HostMessageBox(const char* text, unsigned type) override;
    void HostRefresh() override;
    int HostGetNewAddressIndex() override;
    void HostPause(unsigned ms) override;
    void HostTrace(const char* line) override;
    void HostEngineEvent(const EngineEvent& event) override;
    // Every engine entry point runs on the loop's thread, and the monitor thread reaches the engine
    // only through a synchronous message to that thread: the receive buffer has one user, so the
    // lock is a no-op here.
    void HostLockRx() override {}
    void HostUnlockRx() override {}

private:
    void Transmit(const std::uint8_t* data, int count);
    // The channel writes a send on its own thread, and a send replaces one not yet written: every
    // frame is awaited until it is written, so that none is lost to the next (a loaded machine may
    // run the monitor thread late). At most SEND_WRITTEN_BOUND_MS, and not for a lost device.
    void AwaitSendWritten();
    LRESULT ReceivedChar(WPARAM wParam, LPARAM lParam);
    void ReceivedByte(std::uint8_t byte);       // kept for the result and gathered for printing
    void BatchHandled(std::size_t batchBytes);  // after the last byte of a batch: the gathered bytes

    CCliConsole* m_console;
    bool m_open = false;
    std::atomic<bool> m_monitorLive{false};  // failures reported now come from the monitor thread
    mutable std::atomic<bool> m_portLost{false};
    unsigned m_baud = 0;
    unsigned m_fastStepMs = 0;
    bool m_dropEcho = false;
    CEchoFilter m_echo;
    std::function<void(std::uint8_t)> m_rawListener;
    std::int64_t m_lastRxMs = LONG_AGO_MS;  // nothing heard yet
    std::int64_t m_deadlineMs = -1;
    CLineRecord m_line;
    bool m_recordLine = false;  // the monitor: heard bytes go to m_line in bursts
    void FlushLineBurst(bool always);
    std::int64_t LineBurstGapMs() const;
    bool m_inByteBatch = false;  // a batch's first byte is handled, its end not yet
    std::string m_status;
    std::vector<Verdict> m_verdicts;
    CReceiveLedger m_received;
    std::int64_t m_printWaitsSinceMs = 0;  // the oldest byte gathered for printing came then
    bool m_gathering = false;              // the channel gathers the receive (monitor)
    std::mutex m_errorLock;                // failures are reported on the monitor thread too
    std::vector<PortErrorRecord> m_portErrors;
    std::string m_device;  // as the user named it
    // Last, so that it is destroyed first, before anything its monitor thread could reach.
    CSerialPort m_port;
};
