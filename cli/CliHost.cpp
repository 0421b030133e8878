// The command line's bindings of the engine's host operations.
#include "cli/CliHost.h"

#include "cli/LinePacing.h"
#include "cli/PortErrorWords.h"

#include "platform/PortErrorSink.h"
#include "platform/TextCodec.h"
#include "protocol/AddressText.h"
#include "protocol/CameraFrames.h"
#include "protocol/EngineTexts.h"
#include "serial/SerialOs.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {
constexpr UINT WATCH_PERIOD_MS = 50;
constexpr UINT CLI_SEND_BUFFER_SIZE = 1024;
constexpr int CLOSE_WAIT_MS = 5000;
}  // namespace

CCliHost::CCliHost(CCliConsole* console) : m_console(console) {
    SetPortErrorSink([this](const char* text, const char* caption) {
        std::string line = std::string(caption) + ": " + text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        for (char& c : line)
            if (c == '\n') c = ' ';
        m_console->PortError(line);
        std::lock_guard<std::mutex> hold(m_errorLock);
        m_portErrors.push_back(line);
    });
}

CCliHost::~CCliHost() {
    Close();
    SetPortErrorSink(nullptr);
}

std::vector<std::string> CCliHost::PortErrors() {
    std::lock_guard<std::mutex> hold(m_errorLock);
    return m_portErrors;
}

bool CCliHost::Open(const std::string& device, unsigned portnr, unsigned baud, std::string* error) {
    const std::size_t errorsBefore = PortErrors().size();
    m_port.SetDeviceName(device.c_str());
    if (!m_port.OpenPort(this, portnr, baud, 'N', 8, 1, EV_RXCHAR, CLI_SEND_BUFFER_SIZE)) {
        const DWORD code = serialos::LastError();
        char reason[256] = "";
        serialos::ErrorText(code, reason, sizeof reason);
        *error = OpenFailureText(device, code, Cp936ToUtf8(reason));
        m_port.SignalStop();
        return false;
    }
    // The channel goes on after a failed configuration step; the command line does not, since every
    // answer read at a wrong setting would mislead.
    const std::vector<std::string> errors = PortErrors();
    if (errors.size() > errorsBefore) {
        const std::string words = PortFailureWords(Cp936ToUtf8(errors.back()));
        *error = "cannot configure the port " + device + (words.empty() ? "" : ": " + words);
        m_port.SignalStop();
        return false;
    }
    if (!m_port.StartMonitor()) {
        *error = "cannot start the monitor thread of " + device;
        m_port.SignalStop();
        return false;
    }
    m_open = true;
    m_baud = baud;
    m_echo = CEchoFilter();
    OnHostPortOpened();
    SetTimer(TIMER_CLI_WATCH, WATCH_PERIOD_MS);
    NoteProgress();
    return true;
}

void CCliHost::Close() {
    KillTimer(TIMER_CLI_WATCH);
    KillTimer(TIMER_CLI_FLUSH);
    m_flushArmed = false;
    m_console->FlushBytes();
    if (!m_open) return;
    m_open = false;
    m_port.SignalStop();
    OnHostPortClosed();
    // The monitor thread may be waiting in a synchronous message to this thread: serve it until
    // the thread has closed the port.
    ResetQuit();  // a Ctrl-C that ended the operation must not cut this wait short
    RunUntil([this] { return !m_port.IsMonitorRunning(); }, CLOSE_WAIT_MS);
}

LRESULT CCliHost::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const std::int32_t phaseBefore = g_phase;
    LRESULT result = 0;
    if (message == WM_PORT_RXCHAR) {
        const std::uint8_t byte = static_cast<std::uint8_t>(wParam);
        ReceivedByte(byte);
        m_lastRxMs = NowMs();
        const bool echoed = m_echo.Feed(byte);
        if (echoed && m_dropEcho) return 0;
        if (m_rawListener) {
            m_rawListener(byte);
            NoteProgress();
            return 0;
        }
        result = OnPortRxChar(wParam, lParam);
    } else if (message == WM_TIMER) {
        const unsigned id = static_cast<unsigned>(wParam);
        if (id == TIMER_CLI_FLUSH) {
            KillTimer(TIMER_CLI_FLUSH);
            m_flushArmed = false;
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

void CCliHost::ReceivedByte(std::uint8_t byte) {
    if (m_rxTail.size() >= 2 * RX_TAIL_BYTES)
        m_rxTail.erase(m_rxTail.begin(), m_rxTail.end() - std::ptrdiff_t(RX_TAIL_BYTES - 1));
    m_rxTail.push_back(byte);
    ++m_rxCount;
    if (m_console->ReceivedByte(byte) && !m_flushArmed) {
        SetTimer(TIMER_CLI_FLUSH, CLI_FLUSH_MS);
        m_flushArmed = true;
    }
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
    return since < std::int64_t(QuietGapMs(m_baud)) || (unfinished && since < UNFINISHED_WAIT_MS);
}

void CCliHost::Transmit(const std::uint8_t* data, int count) {
    m_echo.Sent(data, count);
    m_port.SendBytes(data, count);
    NoteProgress();
}

void CCliHost::SendFrame(const std::vector<std::uint8_t>& frame) { Transmit(frame.data(), int(frame.size())); }

void CCliHost::HostSendBytes(const std::uint8_t* data, int count) {
    if (count == QUERY_FRAME_LENGTH && data[FRAME_POS_COMMAND] == CMD_QUERY)
        m_console->ScanProgress(data[FRAME_POS_ADDRESS]);
    Transmit(data, count);
}

void CCliHost::HostSetTimer(unsigned id, unsigned periodMs) {
    SetTimer(id, id == TIMER_SCAN && m_fastStepMs ? m_fastStepMs : periodMs);
}

void CCliHost::HostKillTimer(unsigned id) { KillTimer(id); }

void CCliHost::HostSetStatus(const char* text) {
    m_status = text;
    m_console->Status(m_status);
    if (std::strcmp(text, ENGINE_TEXT_POWER_ON_OK) == 0 || std::strcmp(text, ENGINE_TEXT_BAUD_SUSPECT) == 0) {
        m_verdicts.push_back(m_status);
        m_console->Verdict(m_status);
    }
    NoteProgress();
}

void CCliHost::HostEnableButton(EngineButton button, bool enable) {
    (button == BUTTON_QUERY ? m_queryEnabled : m_modifyEnabled) = enable;
    NoteProgress();
}

void CCliHost::HostMessageBox(const char* text, unsigned) {
    // A box with only an OK button: shown as a line, and "closed" at once.
    m_boxes.emplace_back(text);
    m_console->Box(m_boxes.back());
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
