// The monitor thread of CSerialPort: waits on [stop, port, send], reads and delivers every received
// byte, writes queued sends, and on stop closes the port and ends.
//
// Who owns what, and how the two threads hand things over
// ---------------------------------------------------------
// Two threads touch a CSerialPort: the owner's thread (the dialog's UI thread, or the headless loop's
// thread of the command line and the tests), and this monitor thread, at most one per port.
//
//  * Set up by the owner, read by the monitor thread: m_hStopEvent, m_hSendEvent, m_pPortOwner,
//    m_portnr, m_dwEventMask, the send buffer block and its size. The owner writes them only in OpenPort, and only
//    after it has seen the monitor thread end (StopMonitorAndWait, then the join in ReapMonitorThread), so the thread
//    start and the join order these writes against the thread's reads.
//  * m_pPort belongs to the monitor thread while it runs: it alone uses it, and it closes it and sets
//    it to null on stop, under m_portLock, so that a send's check and GetPortHandle() on the owner's
//    thread see either the open port or none. The owner changes it only while no monitor thread runs.
//  * The send slot (the send buffer's bytes and m_nSendLength) is written by the sends on the owner's
//    thread and read by WriteSendBuffer here, both under m_portLock: a send that comes during a write
//    waits for the write to finish, and the write always sends one whole message. The send event is
//    set and reset under the lock too, so a send that lands while the write runs is written in the
//    next pass, and a message is never written twice.
//  * m_bMonitorRunning is atomic. StartMonitor sets it before the thread exists, this thread sets it
//    again as its first act and clears it as its last; the owner polls it while it sets the stop event.
//  * m_bFailedBefore is this thread's alone while it runs; m_bDeviceLost is atomic and m_lostFailure
//    is written before it is set and not again until OpenPort (which has seen the thread end), so the
//    owner's thread may read both. The backend keeps a comm-event wait's records in its port record;
//    its close cancels a wait still armed and awaits its end, so nothing writes into them afterwards.
//
//  * m_gatherMs is atomic: the owner sets it at any time, this thread reads it after every trickle's
//    pass. m_bGathering is atomic and written here alone: set before m_gatherMs is read, cleared once
//    the passes that follow the pauses are handed over (both sequentially consistent). So an owner
//    that sets m_gatherMs to 0 and then sees m_bGathering clear knows that no pause is under way or
//    to come, and that the bytes of the last pause are in its hands.
//
// Locks: m_portLock is held around each read of ReadQueuedBytes, around the purge and write of
// WriteSendBuffer, and around the close on stop. It is never held while a notification goes to the
// owner, so the owner's handler may call SendBytes. No other lock is taken while it is held.
//
// Reads: one read takes everything queued (up to PORT_READ_SIZE bytes); the bytes go to the owner one
// WM_PORT_RXCHAR each, in order, and the stop is looked at before every byte, so a line that never
// goes quiet cannot keep the thread from its stop (the priority stop > data > send holds byte by
// byte). The owner takes the read in one SendByteMessages call. A synchronous owner (the dialog's
// window: one cross-thread send per read, dispatched byte by byte on its thread, the stop asked there
// between the bytes) has handled every byte when it returns. An asynchronous one (the headless loop) copies the
// bytes into its queue and returns at once, so this thread reads the next batch while the owner
// handles the last; its thread asks the stop before each byte. The pass reads until a read brings
// nothing: on a Linux tty that read also takes the bytes the kernel has not yet moved to the line's
// queue, which poll() would wait for, so ending the pass at a short read makes a busy line look quiet
// now and then.
//
// Gathering (m_gatherMs, 0: off): after a pass that brought fewer than GATHER_TRICKLE_BYTES, the
// thread waits up to m_gatherMs for the stop or a send only, then reads again, so that a paced line
// wakes it and its owner once per pause rather than once per write. A pass of a flood brings more and
// never pauses. The stop ends a pause at once. A send does too, and the bytes gathered so far are read
// before it is written (data before send, and the send's purge must not discard them).
//
// Stop: as it ends, the thread asks the owner (a SendByteMessages call with no bytes) to finish or
// drop what it still holds of this session; only then is the thread marked ended, so an OpenPort,
// which waits for that, never lets an old byte reach the owner after the new session began.
//
// Waiting: the owner may wait for this thread to end while this thread is blocked inside a synchronous
// notification to the owner, or waits for the owner's room or its last batches. The owner's wait serves
// sent messages and queued bytes between polls (ServiceSentMessages), so the call returns, this thread
// sees the stop event at its next wait and ends.
//
// Failures: a failed wait, read or write is reported to the owner. It gives the device up only when
// the port no longer answers (serialos::StillWorks) or the step before failed too: a single transient
// error keeps the port. A device given up is reported once; from then on the thread waits on stop and
// send only, and drops the sends, until the next OpenPort.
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

BOOL CSerialPort::FailedOnPort(const CPortFailure& failure) {
    ReportFailure(failure);
    const BOOL lost = m_bFailedBefore || !serialos::StillWorks(m_pPort);
    m_bFailedBefore = TRUE;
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
        serialos::Purge(port->m_pPort, &ignored);
    }

    for (;;) {
        CPortFailure failure;
        const serialos::Wake wake = serialos::Wait(port->m_pPort, port->m_hStopEvent, port->m_hSendEvent,
                                                   !port->m_bDeviceLost.load(), &failure);
        serialos::ThreadCheckpoint();

        switch (wake) {
        case serialos::Wake::Stop: {
            {
                CLockHold hold(port->m_portLock);
                serialos::Close(port->m_pPort);
                port->m_pPort = nullptr;
            }
            // The bytes of this session still in an asynchronous owner's queue are handled or dropped
            // (the stop is set) before the thread counts as ended.
            port->m_pPortOwner->SendByteMessages(WM_PORT_RXCHAR, nullptr, 0, static_cast<LPARAM>(port->m_portnr),
                                                 &CSerialPort::StopRequested, port);
            port->m_bMonitorRunning.store(FALSE);
            return MONITOR_EXIT_CODE;
        }
        case serialos::Wake::Data: {
            for (;;) {
                const std::size_t got = (port->m_dwEventMask & EV_RXCHAR) ? ReadQueuedBytes(port) : 0;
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
        case serialos::Wake::Send: WriteSendBuffer(port); break;
        case serialos::Wake::Failed: port->FailedOnPort(failure); break;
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
                port->FailedOnPort(failure);
                return handed;  // a transient error: back to the wait, which shows whether data is still there
            }
        }
        if (got == 0) return handed;
        port->m_bFailedBefore = FALSE;
        const std::size_t count = static_cast<std::size_t>(got);
        // One message per byte, in order, with the stop asked before each: the bytes after a stop
        // are dropped, as the closed port would drop them. Fewer taken than given: a stop, or the
        // owner going away.
        const std::size_t taken = port->m_pPortOwner->SendByteMessages(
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
            return;
        }
        // Unread input and unsent output are discarded before every write (a failed purge shows in
        // the write).
        CPortFailure failure;
        serialos::Purge(port->m_pPort, &failure);
        if (!serialos::Write(port->m_pPort, port->m_pSendBuffer, length, &sent, &failure)) {
            sent = 0;
            port->FailedOnPort(failure);
        } else {
            port->m_bFailedBefore = FALSE;
        }
    }
    if (sent != length) ZarvikTrace(TRACE_SHORT_WRITE, static_cast<int>(sent), static_cast<int>(length));
}
