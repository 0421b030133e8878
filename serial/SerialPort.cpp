// CSerialPort's set-up and lifecycle on the owner's thread: construction, OpenPort's configuration
// steps, starting and stopping the monitor thread, the sends, the getters and the failure box.
#include "serial/SerialPort.h"

#include "platform/PortErrorSink.h"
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
      m_hComm(0),
      m_pMonitorThread(nullptr),
      m_bMonitorRunning(FALSE),
      m_hSendEvent(0),
      m_hStopEvent(0),
      m_waitEvents{0, 0, 0},
      m_overlapped{},
      m_writeOverlapped{},
      m_timeouts{},
      m_portDcb{},
      m_pPortOwner(nullptr),
      m_portnr(0),
      m_pSendBuffer(nullptr),
      m_dwEventMask(0),
      m_nSendBufferSize(0),
      m_bCommWaitPending(FALSE),
      m_dwCommEvent(0),
      m_bDeviceLost(FALSE),
      m_pLostStep(nullptr),
      m_dwLostError(0),
      m_bDeviceLostShown(FALSE),
      m_dwLastExitCode(0) {}

CSerialPort::~CSerialPort() {
    if (m_hStopEvent != 0) {
        serialos::SetEventHandle(m_hStopEvent);
        StopMonitorAndWait();
    }
    ReapMonitorThread();
    if (m_hComm != 0) {
        serialos::CloseComm(m_hComm);
        m_hComm = 0;
    }
    for (HANDLE* event : {&m_hStopEvent, &m_overlapped.hEvent, &m_hSendEvent, &m_writeOverlapped.hEvent}) {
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
        serialos::SetEventHandle(m_hStopEvent);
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

    for (HANDLE* event : {&m_overlapped.hEvent, &m_hSendEvent, &m_hStopEvent, &m_writeOverlapped.hEvent}) {
        if (*event != 0)
            serialos::ResetEventHandle(*event);
        else
            *event = serialos::CreateManualEvent();
    }
    if (m_overlapped.hEvent == 0 || m_hSendEvent == 0 || m_hStopEvent == 0 || m_writeOverlapped.hEvent == 0) {
        ShowPortError(STEP_CREATE_EVENT);  // the system is out of handles: no channel without its events
        return FALSE;
    }
    m_waitEvents[0] = m_hStopEvent;
    m_waitEvents[1] = m_overlapped.hEvent;
    m_waitEvents[2] = m_hSendEvent;

    m_pPortOwner = pPortOwner;
    delete[] m_pSendBuffer;
    m_pSendBuffer = new BYTE[nBufferSize > 0 ? nBufferSize : 1];
    m_portnr = portnr;
    m_nSendBufferSize = nBufferSize;
    m_dwEventMask = dwCommEvents;
    if (m_nSendLength > m_nSendBufferSize) m_nSendLength = m_nSendBufferSize;  // never past the new block
    m_bCommWaitPending = FALSE;
    m_bDeviceLost = FALSE;
    m_bDeviceLostShown.store(FALSE);
    m_pLostStep = nullptr;
    m_dwLostError = 0;

    CLockHold hold(m_portLock);
    if (m_hComm != 0) {
        serialos::CloseComm(m_hComm);
        m_hComm = 0;
    }

    char portName[PORT_TEXT_SIZE];
    char definition[PORT_TEXT_SIZE];
    FormatWithin(portName, sizeof portName, PORT_NAME_FORMAT, static_cast<int>(portnr));
    FormatWithin(definition, sizeof definition, PORT_DEFINITION_FORMAT, static_cast<int>(baud), parity,
                 static_cast<int>(databits), static_cast<int>(stopbits));

    m_hComm = serialos::OpenComm(m_deviceName.empty() ? portName : m_deviceName.c_str());
    if (m_hComm == INVALID_HANDLE_VALUE) return FALSE;

    m_timeouts.ReadIntervalTimeout = PORT_TIMEOUT_MS;
    m_timeouts.ReadTotalTimeoutMultiplier = PORT_TIMEOUT_MS;
    m_timeouts.ReadTotalTimeoutConstant = PORT_TIMEOUT_MS;
    m_timeouts.WriteTotalTimeoutMultiplier = PORT_TIMEOUT_MS;
    m_timeouts.WriteTotalTimeoutConstant = PORT_TIMEOUT_MS;

    if (!serialos::SetCommTimeoutsOn(m_hComm, &m_timeouts)) {
        ShowPortError(STEP_SET_TIMEOUTS);
    } else if (!serialos::SetCommMaskOn(m_hComm, m_dwEventMask)) {
        ShowPortError(STEP_SET_MASK);
    } else if (!serialos::GetCommStateOf(m_hComm, &m_portDcb)) {
        ShowPortError(STEP_GET_STATE);
    } else {
        m_portDcb.EvtChar = PORT_EVENT_CHAR;
        m_portDcb.fRtsControl = RTS_CONTROL_ENABLE;
        if (!serialos::BuildCommDcbFrom(definition, &m_portDcb))
            ShowPortError(STEP_BUILD_DCB);
        else if (!serialos::SetCommStateOn(m_hComm, &m_portDcb))
            ShowPortError(STEP_SET_STATE);
    }

    serialos::PurgeCommOn(m_hComm, PURGE_ALL);
    ZarvikTrace(TRACE_PORT_READY, static_cast<int>(portnr));
    return TRUE;
}

BOOL CSerialPort::StartMonitor() {
    ReapMonitorThread();
    if (m_pMonitorThread != nullptr) return FALSE;  // one monitor thread per port
    // Only an open port is monitored: after a failed open, or once a stop has closed the port, there
    // is nothing to wait on (and the stop event would end the thread at once).
    if (m_hComm == 0 || m_hComm == INVALID_HANDLE_VALUE) return FALSE;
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
    if (m_hStopEvent != 0) serialos::SetEventHandle(m_hStopEvent);
}

void CSerialPort::StoreSend(const BYTE* data, std::size_t count) {
    {
        // Under the port lock, so a send never changes the bytes of a write in progress.
        CLockHold hold(m_portLock);
        assert(m_hComm != 0);
        if (m_pSendBuffer == nullptr) return;  // never opened: nothing to send to
        const std::size_t kept = count < m_nSendBufferSize ? count : m_nSendBufferSize;
        if (kept > 0) std::memcpy(m_pSendBuffer, data, kept);
        m_nSendLength = static_cast<DWORD>(kept);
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

void CSerialPort::ShowPortError(const char* name) { ShowPortErrorCode(name, serialos::LastError()); }

void CSerialPort::ShowPortErrorCode(const char* name, DWORD code) {
    char systemText[512];
    serialos::ErrorText(code, systemText, sizeof systemText);
    char text[PORT_ERROR_SIZE];
    FormatWithin(text, sizeof text, PORT_ERROR_FORMAT, name, systemText, static_cast<int>(m_portnr));
    ShowPortErrorBox(text, PORT_ERROR_CAPTION);
}

void CSerialPort::GiveUpDevice(const char* name) {
    m_pLostStep = name;
    m_dwLostError = serialos::LastError();
    ShowPortErrorCode(m_pLostStep, m_dwLostError);
    // Marked once the box is closed, as before: while it is open the operator is reading it already.
    m_bDeviceLost = TRUE;
    m_bDeviceLostShown.store(TRUE, std::memory_order_release);
}

BOOL CSerialPort::IsDeviceLost() const { return m_bDeviceLostShown.load(std::memory_order_acquire); }

void CSerialPort::ShowDeviceLostError() {
    if (IsDeviceLost()) ShowPortErrorCode(m_pLostStep, m_dwLostError);
}

void CSerialPort::SetDeviceName(const char* path) { m_deviceName = path != nullptr ? path : ""; }

BOOL CSerialPort::IsMonitorRunning() const { return m_bMonitorRunning.load(); }

HANDLE CSerialPort::GetPortHandle() {
    CLockHold hold(m_portLock);
    return m_hComm;
}

DWORD CSerialPort::GetMonitorExitCode() {
    if (m_bMonitorRunning.load()) return STILL_ACTIVE;
    ReapMonitorThread();
    return m_dwLastExitCode;
}
