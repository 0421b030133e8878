// The monitor thread of CSerialPort: waits on [stop, port, send], reads and hands over every received
// byte, writes queued sends, and on stop closes the port and ends.
//
// Two threads touch a port: the owner's and this one. The owner sets the port's fields up only while
// no monitor thread runs; m_pPort is this thread's while it runs; the send slot is shared under
// m_portLock, which is never held while the owner is notified; the flags the owner polls are atomic.
// The stop is asked before every byte handed over, and the thread drains the owner (DrainBytes) before
// it counts as ended. docs/monitor-thread.md gives the whole account: who owns which field, the locks,
// reads, gathering, the stop, the waits and how failures are counted.
#include "serial/SerialPort.h"

#include "platform/Trace.h"
#include "serial/SerialOs.h"
#include "serial/SerialTexts.h"

namespace {
struct Notification {
    DWORD mask;
    UINT message;
};
// In the order they are sent after a read pass.
constexpr Notification kLineNotifications[] = {
    {EV_CTS, WM_PORT_CTS},   {EV_BREAK, WM_PORT_BREAK},   {EV_ERR, WM_PORT_ERR},
    {EV_RING, WM_PORT_RING}, {EV_RXFLAG, WM_PORT_RXFLAG},
};
// A pass that brings fewer bytes than this is a trickle: with gathering on, the thread pauses after it.
constexpr std::size_t GATHER_TRICKLE_BYTES = PORT_READ_SIZE / 4;
}  // namespace

bool CSerialPort::StopRequested(void* port) { return static_cast<CSerialPort*>(port)->m_bStopSet.load(); }

BOOL CSerialPort::FailedOnPort(const CPortFailure& failure, BOOL bRead) {
    ReportFailure(failure);
    const BOOL lost = m_bFailedBefore || !serialos::StillWorks(m_pPort);
    m_bFailedBefore = TRUE;
    m_bReadFailedLast = bRead;
    if (lost) {
        m_lostFailure = failure;
        m_bDeviceLost.store(TRUE);
    }
    return lost;
}

UINT CSerialPort::MonitorThread(void* pParam) {
    CSerialPort* port = static_cast<CSerialPort*>(pParam);
    port->m_bMonitorRunning.store(TRUE);

    if (port->m_pPort != nullptr) {
        CPortFailure ignored;
        PurgeQueues(port, &ignored);
    }

    for (;;) {
        CPortFailure failure;
        const serialos::Wake wake = serialos::Wait(port->m_pPort, port->m_hStopEvent, port->m_hSendEvent,
                                                   !port->m_bDeviceLost.load(), &failure);
        serialos::ThreadCheckpoint();

        switch (wake) {
        case serialos::Wake::Stop: {
            // The port is taken from the object under the lock, so that a send or GetPortHandle()
            // sees either the open port or none, and closed without it: the close waits for the
            // system to finish a cancelled wait, which may take a driver its time, and the owner's
            // thread must not wait on the lock meanwhile.
            serialos::Port* closing = nullptr;
            {
                CLockHold hold(port->m_portLock);
                closing = port->m_pPort;
                port->m_pPort = nullptr;
            }
            serialos::Close(closing);
            // The bytes of this session still in an asynchronous owner's queue are handled or dropped
            // (the stop is set) before the thread counts as ended.
            port->m_pPortOwner->DrainBytes();
            port->m_bMonitorRunning.store(FALSE);
            return MONITOR_EXIT_CODE;
        }
        case serialos::Wake::Data: {
            // A successful wait ends a run of failures, unless it only reports the bytes that the
            // read before could not take: the read that follows then decides.
            if (!port->m_bReadFailedLast) port->m_bFailedBefore = FALSE;
            for (;;) {
                port->m_bReadPass.store(TRUE);
                const std::size_t got = (port->m_dwEventMask & EV_RXCHAR) ? ReadQueuedBytes(port) : 0;
                port->m_bReadPass.store(FALSE);
                if (port->m_bDeviceLost.load()) break;
                for (const Notification& n : kLineNotifications) {
                    if (port->m_dwEventMask & n.mask)
                        port->m_pPortOwner->SendMessage(n.message, 0, static_cast<LPARAM>(port->m_portnr));
                }
                if (!GatherAfterPass(port, got)) break;
            }
            port->m_bGathering.store(FALSE);
            break;
        }
        case serialos::Wake::Send:
            port->m_bFailedBefore = FALSE;  // the wait ran until a send came: the line was quiet
            WriteSendBuffer(port);
            break;
        case serialos::Wake::Failed: port->FailedOnPort(failure, FALSE); break;
        case serialos::Wake::Nothing: break;
        }
    }
}

std::size_t CSerialPort::ReadQueuedBytes(CSerialPort* port) {
    BYTE buffer[PORT_READ_SIZE];
    std::size_t handed = 0;
    for (;;) {
        // The stop goes before the next read.
        if (StopRequested(port)) return handed;
        CPortFailure failure;
        long got = 0;
        {
            CLockHold hold(port->m_portLock);
            got = serialos::ReadQueued(port->m_pPort, buffer, sizeof buffer, &failure);
            if (got < 0) {
                port->FailedOnPort(failure, TRUE);
                return handed;  // a transient error: back to the wait, which shows whether data is still there
            }
        }
        // A read that worked, also one that found nothing queued.
        port->m_bFailedBefore = FALSE;
        port->m_bReadFailedLast = FALSE;
        if (got == 0) return handed;
        const std::size_t count = static_cast<std::size_t>(got);
        // One message per byte, in order, with the stop asked before each: the bytes after a stop
        // are dropped, as the closed port would drop them. Fewer taken than given: a stop, or the
        // owner going away.
        const std::size_t taken = port->m_pPortOwner->HandOverBytes(
            WM_PORT_RXCHAR, buffer, count, static_cast<LPARAM>(port->m_portnr), &CSerialPort::StopRequested, port);
        handed += taken;
        if (taken < count) return handed;
    }
}

BOOL CSerialPort::GatherAfterPass(CSerialPort* port, std::size_t got) {
    if (got == 0 || got >= GATHER_TRICKLE_BYTES) return FALSE;  // nothing to gather, or a flood
    port->m_bGathering.store(TRUE);                             // before the setting is read: see the header
    const UINT ms = port->m_gatherMs.load();
    if (ms == 0) return FALSE;
    // A send ends the pause too: the next pass reads what came before it, and its wait, which finds
    // the send event still set, sends the thread on to the write.
    return serialos::WaitStopOrSend(port->m_hStopEvent, port->m_hSendEvent, ms) != serialos::Wake::Stop;
}

bool CSerialPort::PurgeQueues(CSerialPort* port, CPortFailure* failure) {
    // Input kept is read in the next pass: it was queued before the write, so it comes out ahead of
    // anything the write provokes.
    return port->m_bKeepInput.load() ? serialos::PurgeOutput(port->m_pPort, failure)
                                     : serialos::Purge(port->m_pPort, failure);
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
        if (port->m_bDeviceLost.load()) {
            // Reported once already when the device went away; the sends until the next open are dropped.
            ZarvikTrace(TRACE_SEND_DROPPED, static_cast<int>(length));
            port->m_bSendPending.store(FALSE);
            return;
        }
        // Unsent output, and unless the owner keeps it unread input, are discarded before every
        // write (a failed purge shows in the write).
        CPortFailure failure;
        PurgeQueues(port, &failure);
        if (!serialos::Write(port->m_pPort, port->m_pSendBuffer, length, &sent, &failure)) {
            sent = 0;
            port->FailedOnPort(failure, FALSE);
        } else {
            port->m_bFailedBefore = FALSE;
            port->m_bReadFailedLast = FALSE;
        }
        port->m_bSendPending.store(FALSE);  // under the lock: a send made during the write is pending
    }
    if (sent != length) ZarvikTrace(TRACE_SHORT_WRITE, static_cast<int>(sent), static_cast<int>(length));
}
