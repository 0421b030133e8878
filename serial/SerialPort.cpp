// CSerialPort's set-up and lifecycle on the owner's thread: construction, OpenPort's configuration
// steps, starting and stopping the monitor thread, the sends, the getters and the failure box.
#include "serial/SerialPort.h"

#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "serial/SerialOs.h"
#include "serial/SerialTexts.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// printf into a fixed block, cut at its bound (the texts of the port have fixed sizes).
void FormatWithin(char* out, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}
}  // namespace

CSerialPort::CSerialPort()
    : m_nSendLength(1),
      m_pPort(nullptr),
      m_bOpenFailed(FALSE),
      m_pMonitorThread(nullptr),
      m_bMonitorRunning(FALSE),
      m_hSendEvent(0),
      m_hStopEvent(0),
      m_bStopSet(false),
      m_portDcb{},
      m_pPortOwner(nullptr),
      m_portnr(0),
      m_pSendBuffer(nullptr),
      m_dwEventMask(0),
      m_nSendBufferSize(0),
      m_bFailedBefore(FALSE),
      m_bReadFailedLast(FALSE),
      m_bDeviceLost(FALSE),
      m_gatherMs(0),
      m_bGathering(FALSE),
      m_bKeepInput(FALSE),
      m_bSendPending(FALSE),
      m_bReadPass(FALSE),
      m_dwLastExitCode(0) {}

CSerialPort::~CSerialPort() {
    if (m_hStopEvent != 0) {
        SetStop();
        StopMonitorAndWait();
    }
    ReapMonitorThread();
    serialos::Close(m_pPort);
    m_pPort = nullptr;
    for (HANDLE* event : {&m_hStopEvent, &m_hSendEvent}) {
        if (*event != 0) {
            serialos::CloseEventHandle(*event);
            *event = 0;
        }
    }
    ZarvikTrace("%s", TRACE_THREAD_ENDED);
    delete[] m_pSendBuffer;
}

void CSerialPort::StopMonitorAndWait() {
    // The monitor thread may be inside a synchronous notification to this very thread: serve it
    // between polls, or neither thread would ever go on.
    while (m_bMonitorRunning.load()) {
        SetStop();
        if (!m_bMonitorRunning.load()) break;
        if (m_pPortOwner != nullptr) m_pPortOwner->ServiceSentMessages();
        serialos::PauseBriefly();
    }
}

void CSerialPort::ReapMonitorThread() {
    if (m_pMonitorThread != nullptr && !m_bMonitorRunning.load()) {
        m_dwLastExitCode = serialos::JoinThread(m_pMonitorThread);
        m_pMonitorThread = nullptr;
    }
}

BOOL CSerialPort::OpenPort(CMessageTarget* pPortOwner, UINT portnr, UINT baud, char parity, UINT databits,
                           UINT stopbits, DWORD dwCommEvents, UINT nBufferSize) {
    assert(portnr > 0 && portnr < 16);
    assert(pPortOwner != NULL);

    if (m_bMonitorRunning.load()) {
        StopMonitorAndWait();
        ZarvikTrace("%s", TRACE_THREAD_ENDED);
    }
    ReapMonitorThread();

    m_pPortOwner = pPortOwner;
    m_portnr = portnr;
    m_openFailure = CPortFailure();
    for (HANDLE* event : {&m_hSendEvent, &m_hStopEvent}) {
        if (*event != 0)
            serialos::ResetEventHandle(*event);
        else
            *event = serialos::CreateManualEvent();
    }
    m_bStopSet.store(false);      // no monitor thread runs now
    m_bSendPending.store(FALSE);  // the send event is reset: a send of the last session is not written
    m_bReadPass.store(FALSE);
    if (m_hSendEvent == 0 || m_hStopEvent == 0) {
        // The system is out of handles: no channel without its events.
        m_openFailure = serialos::LastFailure(STEP_CREATE_EVENT);
        ReportFailure(m_openFailure);
        return FALSE;
    }

    delete[] m_pSendBuffer;
    m_pSendBuffer = new BYTE[nBufferSize > 0 ? nBufferSize : 1];
    m_nSendBufferSize = nBufferSize;
    m_dwEventMask = dwCommEvents;
    if (m_nSendLength > m_nSendBufferSize) m_nSendLength = m_nSendBufferSize;  // never past the new block
    m_bFailedBefore = FALSE;
    m_bReadFailedLast = FALSE;
    m_bDeviceLost.store(FALSE);
    m_lostFailure = CPortFailure();

    CLockHold hold(m_portLock);
    serialos::Close(m_pPort);
    m_pPort = nullptr;
    m_bOpenFailed = FALSE;

    char portName[PORT_TEXT_SIZE];
    FormatWithin(portName, sizeof portName, PORT_NAME_FORMAT, static_cast<int>(portnr));
    // Opened, configured (time-outs, mask, settings) and purged by the backend; the first step that
    // fails is named.
    const serialos::LineSettings line{baud, parity, databits, stopbits, m_dwEventMask};
    m_pPort = serialos::Open(m_deviceName.empty() ? portName : m_deviceName.c_str(), line, &m_portDcb, &m_openFailure);
    if (m_pPort == nullptr) {
        m_bOpenFailed = TRUE;
        return FALSE;
    }
    if (m_openFailure.IsSet()) ReportFailure(m_openFailure);
    ZarvikTrace(TRACE_PORT_READY, static_cast<int>(portnr));
    return TRUE;
}

BOOL CSerialPort::StartMonitor() {
    ReapMonitorThread();
    if (m_pMonitorThread != nullptr) return FALSE;  // one monitor thread per port
    // Only an open port is monitored: after a failed open, or once a stop has closed the port, there
    // is nothing to wait on (and the stop event would end the thread at once).
    if (m_pPort == nullptr) return FALSE;
    // Marked running before the thread exists, so that an OpenPort or a destructor right after this
    // call waits for the thread rather than racing its start.
    m_bMonitorRunning.store(TRUE);
    m_pMonitorThread = serialos::BeginThread(&CSerialPort::MonitorThread, this);
    if (m_pMonitorThread == nullptr) {
        m_bMonitorRunning.store(FALSE);
        return FALSE;
    }
    ZarvikTrace("%s", TRACE_THREAD_STARTED);
    return TRUE;
}

BOOL CSerialPort::ResumeMonitor() {
    ZarvikTrace("%s", TRACE_THREAD_RESUMED);
    if (m_pMonitorThread != nullptr) serialos::ResumeThreadOf(m_pMonitorThread);
    return TRUE;
}

BOOL CSerialPort::SuspendMonitor() {
    ZarvikTrace("%s", TRACE_THREAD_SUSPENDED);
    if (m_pMonitorThread != nullptr) serialos::SuspendThreadOf(m_pMonitorThread);
    return TRUE;
}

BOOL CSerialPort::IsMonitorHalted() {
    return m_pMonitorThread != nullptr && serialos::IsThreadHalted(m_pMonitorThread) ? TRUE : FALSE;
}

void CSerialPort::SignalStop() {
    if (m_hStopEvent != 0) SetStop();
}

void CSerialPort::SetStop() {
    // The mark first: a thread woken by the event finds it set.
    m_bStopSet.store(true);
    serialos::SetEventHandle(m_hStopEvent);
}

void CSerialPort::StoreSend(const BYTE* data, std::size_t count) {
    {
        // Under the port lock, so a send never changes the bytes of a write in progress.
        CLockHold hold(m_portLock);
        // The port's handle as the assertion names it: a send needs a port that was opened (a failed
        // open leaves INVALID_HANDLE_VALUE, as on Windows).
        [[maybe_unused]] const HANDLE m_hComm = HandleOfPort();
        assert(m_hComm != 0);
        if (m_pSendBuffer == nullptr) return;  // never opened: nothing to send to
        const std::size_t kept = count < m_nSendBufferSize ? count : m_nSendBufferSize;
        if (kept > 0) std::memcpy(m_pSendBuffer, data, kept);
        m_nSendLength = static_cast<DWORD>(kept);
        m_bSendPending.store(TRUE);
        // Set under the lock, with the slot: the event stands exactly for a message not yet written.
        serialos::SetEventHandle(m_hSendEvent);
    }
}

void CSerialPort::SendBytes(const BYTE* data, int count) {
    StoreSend(data, (data != nullptr && count > 0) ? static_cast<std::size_t>(count) : 0);
}

void CSerialPort::SendText(const char* text) {
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    StoreSend(reinterpret_cast<const BYTE*>(text), length);
}

DCB CSerialPort::GetPortDcb() { return m_portDcb; }
DWORD CSerialPort::GetPortEventMask() { return m_dwEventMask; }
DWORD CSerialPort::GetSendBufferSize() { return m_nSendBufferSize; }

void CSerialPort::ShowPortError(const char* name) { ReportFailure(serialos::LastFailure(name)); }

void CSerialPort::ReportFailure(const CPortFailure& failure) {
    char head[PORT_ERROR_SIZE];
    char tail[PORT_ERROR_SIZE];
    FormatWithin(head, sizeof head, PORT_ERROR_HEAD_FORMAT, failure.step.c_str());
    FormatWithin(tail, sizeof tail, PORT_ERROR_TAIL_FORMAT, static_cast<int>(m_portnr));
    char text[PORT_ERROR_SIZE];
    FormatWithin(text, sizeof text, "%s%s%s", head, failure.text.c_str(), tail);
    if (m_pPortOwner == nullptr) {
        ShowDefaultPortErrorBox(text, PORT_ERROR_CAPTION);
        return;
    }
    if (failure.systemText.empty()) {
        m_pPortOwner->OnPortFailure(failure, text, PORT_ERROR_CAPTION);
        return;
    }
    // The box shows the system's text as it came; only the port's own words are converted.
    CPortFailure shown = failure;
    shown.boxText = PortErrorBoxText(head, failure.systemText, tail);
    m_pPortOwner->OnPortFailure(shown, text, PORT_ERROR_CAPTION);
}

std::wstring PortErrorBoxText(const char* head, const std::wstring& systemText, const char* tail) {
    std::wstring whole = Cp936ToWide(head) + systemText + Cp936ToWide(tail);
    // Cut where the code page 936 text of the box is cut: within PORT_ERROR_SIZE with its terminator.
    std::size_t bytes = 0;
    std::size_t at = 0;
    while (at < whole.size()) {
        const bool pair = sizeof(wchar_t) == 2 && whole[at] >= 0xD800 && whole[at] <= 0xDBFF && at + 1 < whole.size();
        const std::size_t units = pair ? 2 : 1;
        const std::size_t size = WideToCp936(whole.c_str() + at, static_cast<int>(units)).size();
        if (bytes + size > PORT_ERROR_SIZE - 1) break;
        bytes += size;
        at += units;
    }
    whole.resize(at);
    return whole;
}

const CPortFailure& CSerialPort::GetOpenFailure() const { return m_openFailure; }

BOOL CSerialPort::IsDeviceLost() const { return m_bDeviceLost.load(); }

void CSerialPort::SetReceiveGathering(UINT ms) { m_gatherMs.store(ms); }

BOOL CSerialPort::IsGatheringReceive() const { return m_bGathering.load(); }

void CSerialPort::SetKeepInputAtWrite(BOOL keep) { m_bKeepInput.store(keep); }

void CSerialPort::ShowDeviceLostError() {
    // m_lostFailure is written before m_bDeviceLost is set, and not again until the next OpenPort.
    if (m_bDeviceLost.load()) ReportFailure(m_lostFailure);
}

void CSerialPort::SetDeviceName(const char* path) { m_deviceName = path != nullptr ? path : ""; }

BOOL CSerialPort::IsMonitorRunning() const { return m_bMonitorRunning.load(); }

BOOL CSerialPort::IsSendPending() const { return m_bSendPending.load(); }

BOOL CSerialPort::HasUnreadInput() {
    // The system's count first, under the lock a read holds: bytes it no longer counts have been
    // read, and the pass that read them is marked until it has handed them over.
    {
        CLockHold hold(m_portLock);
        if (m_pPort != nullptr && serialos::InputQueuedCount(m_pPort) > 0) return TRUE;
    }
    return m_bReadPass.load();
}

HANDLE CSerialPort::HandleOfPort() const {
    if (m_pPort != nullptr) return serialos::NativeHandle(m_pPort);
    return m_bOpenFailed ? INVALID_HANDLE_VALUE : 0;
}

HANDLE CSerialPort::GetPortHandle() {
    CLockHold hold(m_portLock);
    return HandleOfPort();
}

DWORD CSerialPort::GetMonitorExitCode() {
    if (m_bMonitorRunning.load()) return STILL_ACTIVE;
    ReapMonitorThread();
    return m_dwLastExitCode;
}
