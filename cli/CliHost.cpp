// The command line's bindings of the engine's host operations.
#include "cli/CliHost.h"

#include "cli/LinePacing.h"
#include "cli/PortErrorWords.h"

#include "platform/TextCodec.h"
#include "protocol/AddressText.h"
#include "protocol/CameraFrames.h"  // the power-on mark, matched byte by byte as it comes
#include "serial/SerialTexts.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
constexpr UINT WATCH_PERIOD_MS = 50;
constexpr UINT CLI_SEND_BUFFER_SIZE = 1024;
}  // namespace

CCliHost::CCliHost(CCliConsole* console) : m_console(console) {}

int CCliHost::Pump(const std::function<bool()>& done, int timeoutMs) {
    bool lost = false;
    const int r = RunUntil([&] { return done() || (lost = PortLost()); }, timeoutMs);
    if (r == RUN_DONE && lost && !done()) return RUN_PORT_LOST;
    return r;
}

void CCliHost::GatherReceive() {
    m_gathering = true;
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

void CCliHost::OnPortFailure(const CPortFailure& /*failure*/, const char* text, const char* caption) {
    std::string line = std::string(caption) + ": " + text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    for (char& c : line)
        if (c == '\n') c = ' ';
    m_console->PortError(line);
    {
        std::lock_guard<std::mutex> hold(m_errorLock);
        m_portErrors.push_back(line);
    }
    // Wakes the loop, so that a device the channel has given up ends the operation at once.
    if (m_monitorLive.load()) PostMessage(WM_CLI_PORT_LOST, 0, 0);
}

std::vector<std::string> CCliHost::PortErrors() {
    std::lock_guard<std::mutex> hold(m_errorLock);
    return m_portErrors;
}

std::size_t CCliHost::PortErrorCount() {
    std::lock_guard<std::mutex> hold(m_errorLock);
    return m_portErrors.size();
}

bool CCliHost::Open(const std::string& device, unsigned portnr, unsigned baud, std::string* error) {
    m_port.SetDeviceName(device.c_str());
    if (!m_port.OpenPort(this, portnr, baud, 'N', 8, 1, EV_RXCHAR, CLI_SEND_BUFFER_SIZE)) {
        const CPortFailure& failure = m_port.GetOpenFailure();
        *error = OpenFailureText(device, failure.code, Cp936ToUtf8(failure.text));
        m_port.SignalStop();
        return false;
    }
    // The channel goes on after a failed configuration step; the command line does not, since every
    // answer read at a wrong setting would mislead.
    if (m_port.GetOpenFailure().IsSet()) {
        const std::string words = PortFailureWords(Cp936ToUtf8(m_port.GetOpenFailure().text));
        *error = "cannot configure the port " + device + (words.empty() ? "" : ": " + words);
        m_port.SignalStop();
        return false;
    }
    m_portLost = false;
    m_monitorLive = true;
    if (!m_port.StartMonitor()) {
        m_monitorLive = false;
        *error = "cannot start the monitor thread of " + device;
        m_port.SignalStop();
        return false;
    }
    m_open = true;
    m_baud = baud;
    m_echo = CEchoFilter();
    m_bytesHeard = 0;
    m_validReplySeen = m_powerOnSeen = false;
    m_markMatched = 0;
    m_sinceSend.clear();
    OnHostPortOpened();
    SetTimer(TIMER_CLI_WATCH, WATCH_PERIOD_MS);
    NoteProgress();
    return true;
}

void CCliHost::Close() {
    KillTimer(TIMER_CLI_WATCH);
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
    const std::int32_t phaseBefore = g_phase;
    LRESULT result = 0;
    if (message == WM_PORT_RXCHAR) {
        // The clock is read for the first and the last byte of a batch (and for a byte on its own),
        // not for every byte: the bytes of a batch came together.
        const bool first = ByteBatchBefore() == 0;
        const bool last = ByteBatchAfter() == 0;
        if (first || last) m_lastRxMs = NowMs();
        result = ReceivedChar(wParam, lParam);
        if (last) BatchHandled(ByteBatchBefore() + 1);
    } else if (message == WM_TIMER) {
        const unsigned id = static_cast<unsigned>(wParam);
        if (id == TIMER_CLI_FLUSH) {
            KillTimer(TIMER_CLI_FLUSH);  // no batch has come for a whole period
            m_console->FlushBytes();
            return 0;
        }
        if (id == TIMER_SCAN && m_fastStepMs && LineBusy()) {
            // Half duplex: a camera is still talking. The step ends once the line is quiet.
            SetTimer(TIMER_SCAN, QuietGapMs(m_baud));
            return 0;
        }
        OnTimer(id);  // the CLI's own timers only wake the loop
    }
    if (g_phase != phaseBefore) NoteProgress();
    return result;
}

LRESULT CCliHost::ReceivedChar(WPARAM wParam, LPARAM lParam) {
    if (!m_open) return 0;  // the port is closing: the engine is in its closed state
    const std::uint8_t byte = static_cast<std::uint8_t>(wParam);
    ReceivedByte(byte);
    const bool echoed = m_echo.Feed(byte);
    if (!echoed) {
        ++m_bytesHeard;
        NotePowerOnMark(byte);
    }
    if (echoed && m_dropEcho) return 0;
    // Bounded like the engine's own buffer: a monitor on a chatty line sends nothing for hours.
    if (m_sinceSend.size() < std::size_t(RX_BUFFER_SIZE)) m_sinceSend.push_back(byte);
    if (m_rawListener) {
        m_rawListener(byte);
        NoteProgress();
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

bool CCliHost::ByteBatchStopped(bool (*stopped)(void*), void* context) {
    return !m_open || CHeadlessWindow::ByteBatchStopped(stopped, context);
}

void CCliHost::ReceivedByte(std::uint8_t byte) {
    if (m_rxTail.size() >= 2 * RX_TAIL_BYTES)
        m_rxTail.erase(m_rxTail.begin(), m_rxTail.end() - std::ptrdiff_t(RX_TAIL_BYTES - 1));
    m_rxTail.push_back(byte);
    ++m_rxCount;
    if (!m_console->BytesWaiting()) m_printWaitsSinceMs = m_lastRxMs;
    m_console->ReceivedByte(byte);
}

std::string CCliHost::ReceivedHex() const {
    const std::size_t from = m_rxTail.size() > RX_TAIL_BYTES ? m_rxTail.size() - RX_TAIL_BYTES : 0;
    std::string hex;
    hex.reserve(3 * (m_rxTail.size() - from));
    for (std::size_t i = from; i < m_rxTail.size(); ++i) AppendReceivedByte(&hex, m_rxTail[i]);
    return hex;
}

bool CCliHost::LineBusy() const {
    const std::int64_t since = NowMs() - m_lastRxMs;
    // A reply has begun (the engine stops the scan itself at the fifth byte), or our echo is due.
    const bool unfinished = m_echo.InProgress() || (g_phase == PHASE_QUERY && g_rxCount > 0);
    return since < std::int64_t(QuietGapMs(m_baud)) || (unfinished && since < UNFINISHED_WAIT_MS) ||
           BytesQueuedBy(NowMs());  // received, not yet handled
}

void CCliHost::NotePowerOnMark(std::uint8_t byte) {
    if (byte == POWER_ON_MARK[m_markMatched])
        ++m_markMatched;
    else
        m_markMatched = byte == POWER_ON_MARK[0] ? 1 : 0;  // the mark repeats none of its letters
    if (m_markMatched == std::size_t(POWER_ON_MARK_LENGTH)) {
        m_powerOnSeen = true;
        m_markMatched = 0;
    }
}

void CCliHost::Transmit(const std::uint8_t* data, int count) {
    m_sinceSend.clear();
    m_echo.Sent(data, count);
    m_port.SendBytes(data, count);
    NoteProgress();
}

void CCliHost::SendFrame(const std::vector<std::uint8_t>& frame) { Transmit(frame.data(), int(frame.size())); }

void CCliHost::HostSendBytes(const std::uint8_t* data, int count) {
    // The engine sends only its three frames, each from its own template: which one goes out is
    // told by the template, the address by the engine's state, so no frame byte is read here.
    if (data == g_queryFrame) m_console->ScanProgress(g_scanIndex);
    if (data == g_writeFrame) {
        m_sent.writeTo = m_nCurrentAddress;
        m_sent.newAddress = m_newAddress & 0xFF;
    }
    if (data == g_resetFrame) m_sent.resetTo = m_nCurrentAddress;
    Transmit(data, count);
}

void CCliHost::HostSetTimer(unsigned id, unsigned periodMs) {
    SetTimer(id, id == TIMER_SCAN && m_fastStepMs ? m_fastStepMs : periodMs);
}

void CCliHost::HostKillTimer(unsigned id) { KillTimer(id); }

void CCliHost::HostSetStatus(const char* text) {
    m_status = text;
    m_console->Status(m_status);
    NoteProgress();
}

void CCliHost::HostEngineEvent(const EngineEvent& event) {
    switch (event.kind) {
    case EngineEventKind::ScanFound:
        m_events.found = event.address;
        m_validReplySeen = true;
        break;
    case EngineEventKind::ScanFailed:
        m_events.scanFailed = true;
        // The dialog's box stays open while the operator reads it, and a late reply from the last
        // addresses is still taken meanwhile: the box that follows waits for one.
        m_lateReplyGrace = event.operation == EngineOperation::Query;
        break;
    case EngineEventKind::ReplyRejected:
        m_events.rejected = true;
        m_events.rejectedReply = event.reply;
        m_events.rejectedBytes = event.bytes;
        break;
    case EngineEventKind::WriteAcknowledged:
    case EngineEventKind::ResetAcknowledged: {
        Acknowledgement& a = event.kind == EngineEventKind::WriteAcknowledged ? m_events.write : m_events.reset;
        a.came = true;
        a.replyAddress = event.replyAddress;
        a.bytes = m_sinceSend;
        break;
    }
    case EngineEventKind::PowerOnVerdict:
        // Told after the status text that goes with it: that text is the verdict in words.
        m_verdicts.push_back({event.powerOn, m_status});
        m_console->Verdict(m_status);
        break;
    case EngineEventKind::PortClosed: break;  // the command's own loop saw the port close and says what was cut short
    }
    // Not progress of itself: a line that never stops brings a rejection at every restart of the
    // engine's buffer, and must still be given up.
}

void CCliHost::HostEnableButton(EngineButton button, bool enable) {
    (button == BUTTON_QUERY ? m_queryEnabled : m_modifyEnabled) = enable;
    NoteProgress();
}

void CCliHost::HostMessageBox(const char* text, unsigned) {
    // A box with only an OK button: shown as a line, and "closed" at once.
    m_console->Box(text);
    if (m_lateReplyGrace) {
        // The failed query's box stays open for the grace period. A reply that has begun by then
        // is awaited to its end.
        m_lateReplyGrace = false;
        const std::int64_t endMs = NowMs() + LATE_REPLY_GRACE_MS;
        RunUntil([this, endMs] { return m_events.found >= 0 || PortLost() || (NowMs() >= endMs && !LineBusy()); },
                 int(LATE_REPLY_GRACE_MS + NEVER_QUIET_LIMIT_MS));
    }
    NoteProgress();
}

// The received bytes are shown as they come (WindowProc). The engine's receive text, which the dialog
// shows whole, is only ever appended to and emptied by the engine, never judged (the engine judges
// g_rxBuffer): here it keeps the latest bytes, so that a long monitor does not grow without end.
void CCliHost::HostRefresh() {
    constexpr std::size_t keep = 3 * RX_TAIL_BYTES;
    if (m_strReceive.size() >= 2 * keep) m_strReceive.erase(0, m_strReceive.size() - keep);
}

int CCliHost::HostGetNewAddressIndex() { return m_newAddress; }

void CCliHost::HostPause(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void CCliHost::HostTrace(const char*) {}  // debug lines belong to the dialog's debug builds
