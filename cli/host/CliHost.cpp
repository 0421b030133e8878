// The command line's bindings of the engine's host operations.
#include "cli/host/CliHost.h"

#include "cli/bus/LinePacing.h"
#include "cli/ports/PortErrorWords.h"

#include "platform/TextCodec.h"
#include "protocol/EngineTexts.h"
#include "serial/SerialTexts.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
constexpr char OTHER_TRAFFIC_WORDS[] = "other traffic on the line (another device's frames), no power-on text";
constexpr UINT CLI_SEND_BUFFER_SIZE = 1024;
// A frame is written within microseconds of its send; a machine that runs the monitor thread late
// delays it by milliseconds. Past the bound (a driver stuck in a write) the next send goes on.
constexpr int SEND_WRITTEN_BOUND_MS = 2000;
constexpr int SEND_WRITTEN_POLL_US = 50;
}  // namespace

CCliHost::CCliHost(CCliConsole* console) : m_console(console) {}

int CCliHost::Pump(const std::function<bool()>& done, int timeoutMs) {
    bool lost = false;
    bool late = false;
    int limit = timeoutMs;
    if (m_deadlineMs >= 0) {
        const std::int64_t left = std::max<std::int64_t>(0, m_deadlineMs - NowMs());
        if (limit < 0 || left < limit) limit = int(left);
    }
    const int r = RunUntil([&] { return done() || (lost = PortLost()) || (late = DeadlinePassed()); }, limit);
    if (r == RUN_DONE && lost && !done()) return RUN_PORT_LOST;
    if ((r == RUN_DONE && late && !done()) || (r == RUN_TIMEOUT && DeadlinePassed())) return RUN_DEADLINE;
    return r;
}

void CCliHost::GatherReceive() {
    m_gathering = true;
    m_line.SetResolutionMs(CLI_GATHER_MS);
    m_port.SetReceiveGathering(CLI_GATHER_MS);
}

void CCliHost::EndGathering(bool drain) {
    m_gathering = false;
    m_port.SetReceiveGathering(0);
    if (!drain || !m_open) return;
    const std::int64_t until = NowMs() + GATHER_END_LIMIT_MS;
    const auto left = [&] { return int(std::max<std::int64_t>(0, until - NowMs())); };
    // The pause under way runs out within CLI_GATHER_MS; the pass after it reaches the loop's queue.
    RunUntil([this] { return !m_port.IsGatheringReceive(); }, left());
    const std::int64_t by = NowMs();
    RunUntil([this, by] { return !BytesQueuedBy(by); }, left());
}

bool CCliHost::PortLost() const {
    // The channel gives a device up only when the port no longer answers after a failure; a single
    // transient failure is reported but the port goes on. Latched, so that it still reads true after
    // the port is closed.
    if (!m_portLost.load() && m_monitorLive.load() && m_port.IsDeviceLost()) m_portLost.store(true);
    return m_portLost.load();
}

CCliHost::~CCliHost() { Close(); }

void CCliHost::OnPortFailure(const CPortFailure& failure, const char* /*text*/, const char* /*caption*/) {
    // The dialog's box text is the dialog's; the command line words the record itself.
    PortErrorRecord e;
    e.step = failure.step;
    e.code = failure.code;
    e.systemText = Cp936ToUtf8(failure.text);
    while (!e.systemText.empty() && (e.systemText.back() == '\n' || e.systemText.back() == '\r'))
        e.systemText.pop_back();
    {
        std::lock_guard<std::mutex> hold(m_errorLock);
        e.message = PortFailureText(m_device, e.step, e.code, e.systemText);
        m_portErrors.push_back(e);
    }
    m_console->PortError("zarvik-cli: " + e.message);
    // Wakes the loop, so that a device the channel has given up ends the operation at once.
    if (m_monitorLive.load()) PostMessage(WM_CLI_PORT_LOST, 0, 0);
}

std::vector<PortErrorRecord> CCliHost::PortErrors() {
    std::lock_guard<std::mutex> hold(m_errorLock);
    return m_portErrors;
}

std::size_t CCliHost::PortErrorCount() {
    std::lock_guard<std::mutex> hold(m_errorLock);
    return m_portErrors.size();
}

bool CCliHost::Open(const std::string& device, unsigned portnr, unsigned baud, std::string* error,
                    const std::string& shownAs) {
    {
        std::lock_guard<std::mutex> hold(m_errorLock);
        m_device = shownAs.empty() ? device : shownAs;
    }
    m_port.SetDeviceName(device.c_str());
    if (!m_port.OpenPort(this, portnr, baud, 'N', 8, 1, EV_RXCHAR, CLI_SEND_BUFFER_SIZE)) {
        const CPortFailure& failure = m_port.GetOpenFailure();
        *error = OpenFailureText(m_device, failure.code, Cp936ToUtf8(failure.text));
        m_port.SignalStop();
        return false;
    }
    // The channel goes on after a failed configuration step; the command line does not, since every
    // answer read at a wrong setting would mislead.
    if (m_port.GetOpenFailure().IsSet()) {
        const CPortFailure& failure = m_port.GetOpenFailure();
        *error = "cannot configure the port " + m_device + ": " +
                 PortFailureDetail(failure.step, failure.code, Cp936ToUtf8(failure.text));
        m_port.SignalStop();
        return false;
    }
    m_portLost = false;
    m_monitorLive = true;
    // Every byte the line gives after the open is heard: the line record and the attribution rule
    // judge what came before a send by its time, so nothing that came is discarded unseen at the
    // thread's start or at a write.
    m_port.SetKeepInputAtWrite(TRUE);
    if (!m_port.StartMonitor()) {
        m_monitorLive = false;
        *error = "cannot start the monitor thread of " + device;
        m_port.SignalStop();
        return false;
    }
    m_open = true;
    m_baud = baud;
    m_echo = CEchoFilter();
    m_received.PortOpened();
    m_line.Clear();
    m_recordLine = false;
    OnHostPortOpened();
    return true;
}

void CCliHost::Close() {
    KillTimer(TIMER_CLI_FLUSH);
    m_console->FlushBytes();
    if (!m_open) return;
    m_open = false;
    m_port.SignalStop();
    OnHostPortClosed();
    // The monitor thread may be waiting in a synchronous message to this thread: serve it until
    // the thread has closed the port. No time limit: a thread left running would call this object
    // after it is gone. A Ctrl-C that ended the operation (or comes now) must not cut the wait short.
    while (m_port.IsMonitorRunning()) {
        ResetQuit();
        RunUntil([this] { return !m_port.IsMonitorRunning(); }, -1);
    }
    m_monitorLive = false;
}

LRESULT CCliHost::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_PORT_RXCHAR) {
        // A batch's bytes came together, when the channel read them: that is their time, however
        // late a loaded machine lets the loop handle them.
        if (!m_inByteBatch) m_lastRxMs = ByteArrivalMs();
        m_inByteBatch = true;
        result = ReceivedChar(wParam, lParam);
    } else if (message == WM_TIMER) {
        const unsigned id = static_cast<unsigned>(wParam);
        if (id == TIMER_CLI_FLUSH) {
            KillTimer(TIMER_CLI_FLUSH);  // no batch has come for a whole period
            m_console->FlushBytes();
            return 0;
        }
        OnTimer(id);  // the CLI's own timers only wake the loop
    }
    return result;
}

LRESULT CCliHost::ReceivedChar(WPARAM wParam, LPARAM lParam) {
    if (!m_open) return 0;  // the port is closing: the engine is in its closed state
    const std::uint8_t byte = static_cast<std::uint8_t>(wParam);
    ReceivedByte(byte);
    const bool echoed = m_echo.Feed(byte);
    if (!echoed) {
        m_received.Heard(byte);
        if (m_recordLine) {
            if (m_received.BurstEndedBy(m_lastRxMs, LineBurstGapMs())) FlushLineBurst(true);
            m_received.AddToBurst(byte, m_lastRxMs);
        }
    }
    if (echoed && (m_dropEcho || m_rawListener)) return 0;
    if (m_rawListener) {
        m_rawListener(byte);
        return 0;
    }
    return OnPortRxChar(wParam, lParam);
}

void CCliHost::BatchHandled(std::size_t batchBytes) {
    if (!m_console->BytesWaiting()) return;
    // While the channel gathers, a read that emptied the port is followed by its pause: these bytes
    // have waited already, and holding them would cost the loop a timer wake before the next batch.
    if (m_gathering && batchBytes < PORT_READ_SIZE) {
        KillTimer(TIMER_CLI_FLUSH);
        m_console->FlushBytes();
        return;
    }
    // Restarted by every batch that leaves bytes to print, so it fires only once the batches stop;
    // a batch that flushes restarts it too, or it would fire in the middle of a stream for nothing.
    SetTimer(TIMER_CLI_FLUSH, CLI_FLUSH_MS);
    if (m_lastRxMs - m_printWaitsSinceMs >= std::int64_t(CLI_FLUSH_MS)) m_console->FlushBytes();
}

void CCliHost::ByteBatchDone(std::size_t delivered, std::size_t count) {
    m_inByteBatch = false;
    if (delivered < count) return;  // cut short by a stop: the port is closing
    m_console->BatchHeard();
    BatchHandled(delivered);
}

bool CCliHost::ByteBatchStopped(bool (*stopped)(void*), void* context) {
    return !m_open || CHeadlessWindow::ByteBatchStopped(stopped, context);
}

void CCliHost::ReceivedByte(std::uint8_t byte) {
    m_received.Received(byte);
    m_console->ByteHeard(byte);
    if (!m_console->BytesWaiting()) m_printWaitsSinceMs = m_lastRxMs;
    m_console->ReceivedByte(byte);
}

std::int64_t CCliHost::LineBurstGapMs() const {
    // The monitor reads a paced line in gathered batches: a pause shorter than a gathering can be
    // no more than the gathering itself.
    return std::int64_t(QuietGapMs(m_baud)) + (m_gathering ? CLI_GATHER_MS : 0);
}

const char* CCliHost::OtherTrafficWords() { return OTHER_TRAFFIC_WORDS; }

void CCliHost::FlushLineBurst(bool always) {
    if (!m_received.BurstUnderWay()) return;
    if (!always && !m_received.BurstEndedBy(NowMs(), LineBurstGapMs())) return;
    m_line.AddForeign(m_received.TakeBurst());
}

void CCliHost::Transmit(const std::uint8_t* data, int count) {
    AwaitSendWritten();
    m_console->FrameSent(data, count);
    m_echo.Sent(data, count);
    m_port.SendBytes(data, count);
    AwaitSendWritten();
}

void CCliHost::AwaitSendWritten() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(SEND_WRITTEN_BOUND_MS);
    while (m_port.IsSendPending() && m_port.IsMonitorRunning() && !PortLost()) {
        if (std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::microseconds(SEND_WRITTEN_POLL_US));
    }
}

bool CCliHost::InputOnItsWay() { return m_port.HasUnreadInput() || BytesQueuedBy(NowMs()); }

void CCliHost::SendFrame(const std::vector<std::uint8_t>& frame) { Transmit(frame.data(), int(frame.size())); }

void CCliHost::HostSendBytes(const std::uint8_t* data, int count) {
    // The engine sends only while a Query or a Modify of its own runs, which the command line never
    // starts: its scans and moves are the CLI's own exchanges. The channel still takes what it gets.
    Transmit(data, count);
}

void CCliHost::HostSetTimer(unsigned id, unsigned periodMs) { SetTimer(id, periodMs); }

void CCliHost::HostKillTimer(unsigned id) { KillTimer(id); }

void CCliHost::HostSetStatus(const char* text) {
    m_status = text;
    // The monitor on a line with another device's frames: the power-on check's "baud may be wrong"
    // is not shown; the verdict that follows says what the line carries.
    FlushLineBurst(false);
    const bool traffic = m_recordLine && m_status == ENGINE_TEXT_BAUD_SUSPECT && m_line.Structured();
    if (!traffic) m_console->Status(text);
}

void CCliHost::HostEngineEvent(const EngineEvent& event) {
    switch (event.kind) {
    case EngineEventKind::PowerOnVerdict: {
        // Told after the status text that goes with it: that text is the verdict in words. Where no
        // "Init" came but the bytes show another device's frames, the rate is not to blame.
        FlushLineBurst(false);
        const bool traffic = m_recordLine && event.powerOn != PowerOnResult::Recognised && m_line.Structured();
        m_verdicts.push_back({event.powerOn, m_status, traffic});
        if (traffic)
            m_console->VerdictLine(OTHER_TRAFFIC_WORDS);
        else
            m_console->Verdict(event.powerOn, m_status);
        break;
    }
    case EngineEventKind::PortClosed: break;  // the command's own loop saw the port close and says what was cut short
    default: break;                           // the scan's and the move's events: the CLI's own exchanges do those
    }
}

void CCliHost::HostEnableButton(EngineButton, bool) {}  // no buttons on a command line

void CCliHost::HostMessageBox(const char* text, unsigned) {
    // A box with only an OK button: shown as a line, and "closed" at once.
    m_console->Box(text);
}

// The received bytes are shown as they come (WindowProc). The engine's receive text, which the dialog
// shows whole, is only ever appended to and emptied by the engine, never judged (the engine judges
// g_rxBuffer): here it keeps the latest bytes, so that a long monitor does not grow without end.
void CCliHost::HostRefresh() {
    constexpr std::size_t keep = 3 * RX_TAIL_BYTES;
    if (m_strReceive.size() >= 2 * keep) m_strReceive.erase(0, m_strReceive.size() - keep);
}

int CCliHost::HostGetNewAddressIndex() { return -1; }  // the engine's Modify is never pressed here

void CCliHost::HostPause(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void CCliHost::HostTrace(const char*) {}  // debug lines belong to the dialog's debug builds
