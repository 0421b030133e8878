// CSerialPort: the channel between an owner window and one COM port. It opens and configures the
// port, owns its handle, events, lock and send buffer, and runs the monitor thread that reads every
// received byte, writes queued sends and notifies the owner. It is written once, over the OS
// interface of serial/SerialOs.h.
// The owner must outlive the port object: its destructor may serve a notification still under way.
#pragma once

#include "platform/CriticalLock.h"
#include "platform/MessageTarget.h"
#include "serial/CommTypes.h"

#include <atomic>
#include <string>

// Notifications to the owner; lParam is always the port number.
constexpr UINT WM_PORT_BREAK = WM_USER + 1;   // 0x0401, wParam 0
constexpr UINT WM_PORT_CTS = WM_USER + 2;     // 0x0402, wParam 0
constexpr UINT WM_PORT_ERR = WM_USER + 4;     // 0x0404, wParam 0
constexpr UINT WM_PORT_RING = WM_USER + 5;    // 0x0405, wParam 0
constexpr UINT WM_PORT_RXCHAR = WM_USER + 7;  // 0x0407, wParam the received byte
constexpr UINT WM_PORT_RXFLAG = WM_USER + 8;  // 0x0408, wParam 0

// The exit code of a monitor thread that ended on the stop event.
constexpr DWORD MONITOR_EXIT_CODE = 100;

// The failure box's text as an owner that shows it wide shows it: the port's own head and tail
// (code page 936, converted) around the system's text as it came, cut where the code page 936 form
// of the box is cut (PORT_ERROR_SIZE bytes with the terminator).
std::wstring PortErrorBoxText(const char* head, const std::wstring& systemText, const char* tail);

namespace serialos {
struct MonitorThread;  // the backend's thread record
struct Port;           // the backend's open port
}  // namespace serialos

class CSerialPort {
public:
    CSerialPort();
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens and configures COM<portnr> (1..15) for pPortOwner. FALSE when the port cannot be opened
    // (no box; GetOpenFailure says why); a configuration step that fails goes to the owner's failure
    // box and the open still returns TRUE (GetOpenFailure names that step). Stops a running monitor
    // thread first.
    BOOL OpenPort(CMessageTarget* pPortOwner, UINT portnr, UINT baud, char parity, UINT databits, UINT stopbits,
                  DWORD dwCommEvents, UINT nBufferSize);

    BOOL StartMonitor();
    BOOL ResumeMonitor();   // valid only while the monitor thread runs
    BOOL SuspendMonitor();  // valid only while the monitor thread runs
    // TRUE once a suspended monitor thread has halted (where a platform halts it only at its next
    // step, that is after SuspendMonitor returned).
    BOOL IsMonitorHalted();
    // Asks the monitor thread to close the port and end; returns at once.
    void SignalStop();

    // Queue one message for the monitor thread to write; it replaces any send not yet written.
    // At most GetSendBufferSize() bytes are kept; a 0-byte send only purges the port.
    void SendText(const char* text);
    void SendBytes(const BYTE* data, int count);

    DCB GetPortDcb();
    DWORD GetPortEventMask();
    DWORD GetSendBufferSize();

    // A failure box naming the failed call, with the system's text for the calling thread's last
    // error and the port number; it goes to the owner (before any OpenPort: the platform's box).
    void ShowPortError(const char* name);

    // What went wrong in the last OpenPort: the open itself (it returned FALSE) or its first failed
    // configuration step (it returned TRUE); empty when everything went well. Owner's thread.
    const CPortFailure& GetOpenFailure() const;

    // TRUE from the failure that made the channel give the device up (a failed wait, read or write
    // after which the port no longer answers) until the next OpenPort. Any thread.
    BOOL IsDeviceLost() const;
    // Shows that failure's box again, on the calling thread: the same step and system text.
    // Nothing when the device is not lost.
    void ShowDeviceLostError();

    // The device path opened in place of the name made from the port number (for the command line,
    // which names its device); empty restores the default. Takes effect at the next OpenPort.
    void SetDeviceName(const char* path);
    // Receive gathering, for an owner that shows bytes rather than answers them: after a read pass
    // that brought only a trickle, the monitor thread waits up to ms for the stop or a send (never
    // delayed) before it reads again, so the bytes of several writes reach the owner in one hand-off.
    // A full pass never waits. 0 (the default) reads every byte as soon as it comes. Any thread, any
    // time: a pause already begun runs to its end.
    void SetReceiveGathering(UINT ms);
    // TRUE from a trickle's pass until the pass after its pause has been handed to the owner. An owner
    // that turned the gathering off and then sees FALSE holds every byte queued before that pass.
    BOOL IsGatheringReceive() const;
    // For an owner that accounts for every byte the line carries: the monitor thread's start and
    // each write discard only unsent output, and the input the line delivered before them stays
    // queued and reaches the owner in order. FALSE (the default) discards the unread input too, so
    // that what is read after a send is what came after it. Set before StartMonitor.
    void SetKeepInputAtWrite(BOOL keep);
    // For an owner that paces its own sends: TRUE from a send until the monitor thread has written
    // it (or dropped it for a lost device). A send made meanwhile replaces it. Any thread.
    BOOL IsSendPending() const;
    // For an owner that must not talk over a reply: TRUE while received bytes are on their way to
    // it, held by the system and not read yet, or read by the monitor thread and not handed over
    // yet. Bytes already handed over are the owner's own to see. Any thread.
    BOOL HasUnreadInput();
    BOOL IsMonitorRunning() const;
    // The port's system handle: 0 when none is open, INVALID_HANDLE_VALUE after a failed open.
    HANDLE GetPortHandle();
    // STILL_ACTIVE while the monitor thread runs; else the exit code of the last one to end (0 if
    // none ran). Owner's thread.
    DWORD GetMonitorExitCode();

protected:
    static UINT MonitorThread(void* pParam);
    // The bytes handed to the owner in the pass.
    static std::size_t ReadQueuedBytes(CSerialPort* port);
    // After a pass of got bytes: TRUE when the thread paused for the gathering and reads again now.
    static BOOL GatherAfterPass(CSerialPort* port, std::size_t got);
    static void WriteSendBuffer(CSerialPort* port);
    // The purge at the thread's start and before each write (see SetKeepInputAtWrite).
    static bool PurgeQueues(CSerialPort* port, CPortFailure* failure);

private:
    void StopMonitorAndWait();  // sets the stop event until the thread has ended, serving the owner
    void SetStop();             // the stop event and its mark
    void ReapMonitorThread();   // collects an ended thread's record and exit code
    void StoreSend(const BYTE* data, std::size_t count);
    HANDLE HandleOfPort() const;                      // caller holds m_portLock
    void ReportFailure(const CPortFailure& failure);  // the box to the owner, on the calling thread
    // Monitor thread: a failed wait, read or write. Reported; the device is given up when the port no
    // longer answers or when the step before failed too. TRUE: the device is lost.
    BOOL FailedOnPort(const CPortFailure& failure, BOOL bRead);
    static bool StopRequested(void* port);

    DWORD m_nSendLength;
    serialos::Port* m_pPort;  // the open port; null when none (m_bOpenFailed: after a failed open)
    BOOL m_bOpenFailed;
    serialos::MonitorThread* m_pMonitorThread;
    CCriticalLock m_portLock;
    std::atomic<BOOL> m_bMonitorRunning;
    HANDLE m_hSendEvent;
    HANDLE m_hStopEvent;
    // Set with the stop event, cleared with it: the monitor thread asks it before every byte it hands
    // over, and asking the event itself is a call into the system each time.
    std::atomic<bool> m_bStopSet;
    DCB m_portDcb;
    CMessageTarget* m_pPortOwner;
    UINT m_portnr;
    BYTE* m_pSendBuffer;
    DWORD m_dwEventMask;
    DWORD m_nSendBufferSize;

    // Monitor thread's own state (see MonitorThread.cpp).
    BOOL m_bFailedBefore;              // the last wait or operation on the port failed
    BOOL m_bReadFailedLast;            // ... and it was a read
    std::atomic<BOOL> m_bDeviceLost;   // the device went away; reported once, no longer waited on
    CPortFailure m_lostFailure;        // the failure that gave it up; written before m_bDeviceLost
    CPortFailure m_openFailure;        // of the last OpenPort; owner's thread
    std::atomic<UINT> m_gatherMs;      // the receive gathering; written by the owner at any time
    std::atomic<BOOL> m_bGathering;    // written by the monitor thread, see IsGatheringReceive
    std::atomic<BOOL> m_bKeepInput;    // see SetKeepInputAtWrite
    std::atomic<BOOL> m_bSendPending;  // see IsSendPending; written under m_portLock
    std::atomic<BOOL> m_bReadPass;     // the monitor thread reads or hands over bytes

    std::string m_deviceName;
    DWORD m_dwLastExitCode;
};
