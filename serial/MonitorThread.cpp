// The monitor thread of CSerialPort: waits on [stop, port, send], reads and delivers every received
// byte, writes queued sends, and on stop closes the port and ends.
//
// Who owns what, and how the two threads hand things over
// ---------------------------------------------------------
// Two threads touch a CSerialPort: the owner's thread (the dialog's UI thread, or the headless loop's
// thread of the command line and the tests), and this monitor thread, at most one per port.
//
//  * Set up by the owner, read by the monitor thread: m_hStopEvent, m_hSendEvent, m_waitEvents,
//    both OVERLAPPED records with their events, m_pPortOwner, m_portnr, m_dwEventMask, the send buffer
//    block and its size. The owner writes them only in OpenPort, and only after it has seen the monitor
//    thread end (StopMonitorAndWait, then the join in ReapMonitorThread), so the thread start and the
//    join order these writes against the thread's reads.
//  * m_hComm belongs to the monitor thread while it runs: it alone uses it, and it closes it and sets
//    it to 0 on stop, under m_portLock, so that a send's check and GetPortHandle() on the owner's
//    thread see either the open handle or 0. The owner changes it only while no monitor thread runs.
//  * The send slot (the send buffer's bytes and m_nSendLength) is written by the sends on the owner's
//    thread and read by WriteSendBuffer here, both under m_portLock: a send that comes during a write
//    waits for the write to finish, and the write always sends one whole message. The send event is
//    set and reset under the lock too, so a send that lands while the write runs is written in the
//    next pass, and a message is never written twice.
//  * m_bMonitorRunning is atomic. StartMonitor sets it before the thread exists, this thread sets it
//    again as its first act and clears it as its last; the owner polls it while it sets the stop event.
//  * m_bCommWaitPending, m_dwCommEvent and m_bDeviceLost are this thread's alone while it runs (OpenPort
//    resets them). The wait's event word is a member, not a local: a wait still armed at the stop
//    completes after the close, and the system then writes the word; the close cancels that wait and
//    awaits its completion, so nothing writes into the object once the thread has ended.
//
// Locks: m_portLock is held around each input-count query and each one-byte read of ReadQueuedBytes,
// around the purge and write of WriteSendBuffer, and around the close on stop. It is never held while
// a notification goes to the owner, so the owner's handler may call SendBytes. No other lock is taken
// while it is held.
//
// Waiting: the owner may wait for this thread to end while this thread is blocked inside a synchronous
// notification to the owner. The owner's wait serves sent messages between polls (ServiceSentMessages),
// so the notification finishes, this thread sees the stop event at its next wait and ends.
//
// The comm-event wait is armed only when the previous one has completed (its event came back as index
// 1): re-arming a pending wait fails, and under Wine also signals the event, which would spin the loop.
// Writes use their own OVERLAPPED record and event, so a write never completes on the wait's event.
// A device that goes away is reported once; from then on the thread waits on stop and send only.
#include "serial/SerialPort.h"

#include "platform/Trace.h"
#include "serial/SerialOs.h"
#include "serial/SerialTexts.h"

namespace {
constexpr int WAIT_STOP = 0;
constexpr int WAIT_PORT = 1;
constexpr int WAIT_SEND = 2;

struct Notification {
    DWORD mask;
    UINT message;
};
// In the order they are sent after a read pass.
constexpr Notification kLineNotifications[] = {
    {EV_CTS, WM_PORT_CTS},     {EV_BREAK, WM_PORT_BREAK}, {EV_ERR, WM_PORT_ERR},
    {EV_RING, WM_PORT_RING},   {EV_RXFLAG, WM_PORT_RXFLAG},
};
}  // namespace

UINT CSerialPort::MonitorThread(void* pParam) {
    CSerialPort* port = static_cast<CSerialPort*>(pParam);
    port->m_bMonitorRunning.store(TRUE);

    if (port->m_hComm != 0) serialos::PurgeCommOn(port->m_hComm, PURGE_ALL);

    for (;;) {
        if (!port->m_bDeviceLost && !port->m_bCommWaitPending) {
            if (serialos::WaitCommEventOn(port->m_hComm, &port->m_dwCommEvent, &port->m_overlapped)) {
                // An event was already there; its completion has signalled the overlapped event.
                DWORD inQueue = 0;
                serialos::ClearCommErrorOn(port->m_hComm, &inQueue);
                if (inQueue == 0) continue;
            } else {
                const DWORD error = serialos::LastError();
                if (error == ERROR_IO_PENDING) {
                    port->m_bCommWaitPending = TRUE;
                } else if (error != ERROR_INVALID_PARAMETER) {
                    port->GiveUpDevice(STEP_WAIT_EVENT);
                }
            }
        }

        const int index = serialos::WaitForEvents(port->m_waitEvents, port->m_hComm, !port->m_bDeviceLost);
        serialos::ThreadCheckpoint();

        switch (index) {
        case WAIT_STOP: {
            {
                CLockHold hold(port->m_portLock);
                serialos::CloseCommEndingWait(port->m_hComm, &port->m_overlapped, port->m_bCommWaitPending != FALSE);
                port->m_hComm = 0;
                port->m_bCommWaitPending = FALSE;
            }
            port->m_bMonitorRunning.store(FALSE);
            return MONITOR_EXIT_CODE;
        }
        case WAIT_PORT: {
            if (!serialos::CompleteCommWait(port->m_hComm, &port->m_overlapped)) {
                const DWORD error = serialos::LastError();
                if (error == ERROR_IO_INCOMPLETE) {
                    // Signalled although the wait is still pending: keep it armed, quiet the event.
                    serialos::ResetEventHandle(port->m_overlapped.hEvent);
                    break;
                }
                port->m_bCommWaitPending = FALSE;
                if (error != ERROR_OPERATION_ABORTED) {
                    // The wait itself failed: the device is gone (an abort by a purge is no failure).
                    port->GiveUpDevice(STEP_WAIT_EVENT);
                    break;
                }
            }
            port->m_bCommWaitPending = FALSE;
            DWORD mask = 0;
            serialos::GetCommMaskOf(port->m_hComm, &mask);
            if (mask & EV_RXCHAR) ReadQueuedBytes(port);
            for (const Notification& n : kLineNotifications) {
                if (mask & n.mask) port->m_pPortOwner->SendMessage(n.message, 0, static_cast<LPARAM>(port->m_portnr));
            }
            break;
        }
        case WAIT_SEND:
            WriteSendBuffer(port);
            break;
        default:
            break;
        }
    }
}

void CSerialPort::ReadQueuedBytes(CSerialPort* port) {
    for (;;) {
        DWORD inQueue = 0;
        {
            CLockHold hold(port->m_portLock);
            serialos::ClearCommErrorOn(port->m_hComm, &inQueue);
        }
        if (inQueue == 0) return;

        BYTE byte = 0;
        DWORD got = 0;
        {
            CLockHold hold(port->m_portLock);
            if (!serialos::ReadByte(port->m_hComm, &port->m_overlapped, &byte, &got)) {
                const DWORD error = serialos::LastError();
                got = 0;
                if (error == ERROR_IO_PENDING) {
                    if (!serialos::CompleteRead(port->m_hComm, &port->m_overlapped, &got)) {
                        got = 0;
                        port->GiveUpDevice(STEP_READ_RESULT);
                    }
                } else {
                    port->GiveUpDevice(STEP_READ);
                }
            }
        }
        // One box per lost device, not one per queued byte.
        if (port->m_bDeviceLost) return;
        if (got == 1)
            port->m_pPortOwner->SendMessage(WM_PORT_RXCHAR, static_cast<WPARAM>(byte), static_cast<LPARAM>(port->m_portnr));
    }
}

void CSerialPort::WriteSendBuffer(CSerialPort* port) {
    DWORD sent = 0;
    DWORD length = 0;
    {
        CLockHold hold(port->m_portLock);
        // Reset with the slot in hand: a send that comes while this write runs waits for the lock and
        // sets the event again, so it is written in the next pass, and no message is written twice.
        serialos::ResetEventHandle(port->m_hSendEvent);
        length = port->m_nSendLength;
        if (port->m_bDeviceLost) {
            // Reported once already when the device went away; the sends until the next open are dropped.
            ZarvikTrace(TRACE_SEND_DROPPED, static_cast<int>(length));
            return;
        }
        port->m_writeOverlapped.Offset = 0;
        port->m_writeOverlapped.OffsetHigh = 0;
        serialos::PurgeCommOn(port->m_hComm, PURGE_ALL);
        if (!serialos::WriteBytes(port->m_hComm, &port->m_writeOverlapped, port->m_pSendBuffer, length, &sent)) {
            if (serialos::LastError() == ERROR_IO_PENDING) {
                sent = 0;
                serialos::CompleteWrite(port->m_hComm, &port->m_writeOverlapped, &sent);
            } else {
                sent = 0;
                port->GiveUpDevice(STEP_WRITE);  // the wait that follows would only fail again
            }
        }
    }
    if (sent != length) ZarvikTrace(TRACE_SHORT_WRITE, static_cast<int>(sent), static_cast<int>(length));
}
