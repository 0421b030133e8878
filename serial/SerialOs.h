// The serial channel's OS interface, at the level of the program: open a port with its line
// settings, wait for stop / data / send, read what is queued, write, purge, close (and a check that
// a port still answers). serial/win32 writes it with the Win32 communications calls and overlapped
// I/O, serial/posix with open, termios, poll, read and write; each names its own steps and gives the
// system's own code and text. The events and the monitor thread record are the backends' too.
#pragma once

#include "platform/PortFailure.h"
#include "serial/CommTypes.h"

#include <cstddef>

namespace serialos {

struct Port;           // an open port
struct MonitorThread;  // the backend's record of the monitor thread

struct LineSettings {
    UINT baud;
    char parity;  // 'N', 'O', 'E', 'M' or 'S'
    UINT dataBits;
    UINT stopBits;
    DWORD eventMask;  // the comm events to wait for
};

// ---- the port ----

// Opens device (exclusively) and configures it with line: time-outs, event mask, speed and framing,
// then purges both queues. Null when the device cannot be opened, with *failure naming why. Otherwise
// the port; if a configuration step failed, *failure names the first one (the steps after it are
// skipped and the port stays open as far as it was configured). *dcb receives the settings the port
// has (read back, with the event character and RTS control the channel asks for).
Port* Open(const char* device, const LineSettings& line, DCB* dcb, CPortFailure* failure);

// What ended a wait. Nothing: the wait itself broke (after a short pause, so no hot loop); the
// caller simply waits again.
enum class Wake { Stop, Data, Send, Failed, Nothing };

// Waits without a time-out for the first of: the stop event, a comm event on the port (data queued,
// or a condition that the next read reports), the send event. When several are ready the stop comes
// first, then the port, then the send. With watchPort false the port is left out of the wait (a
// device that went away). Failed: the wait on the port failed, *failure says how.
Wake Wait(Port* port, HANDLE stop, HANDLE send, bool watchPort, CPortFailure* failure);

// A time-out that never runs out (Win32's INFINITE).
constexpr DWORD WAIT_NO_TIMEOUT = 0xFFFFFFFFu;

// Waits up to timeoutMs (WAIT_NO_TIMEOUT: without a time-out) for the stop event or the send event, the
// stop first when both are set; the port is not watched. Nothing: the time ran out, or the wait
// itself broke (after a short pause, so no hot loop).
Wake WaitStopOrSend(HANDLE stop, HANDLE send, DWORD timeoutMs);

// Reads what is queued now, up to size bytes, without waiting for more. The count read (0: nothing
// queued), or -1 with *failure.
long ReadQueued(Port* port, BYTE* buffer, std::size_t size, CPortFailure* failure);

// How many received bytes the system holds that no read has taken yet (0 where the port does not
// say).
std::size_t InputQueuedCount(Port* port);

// Discards unread input and unsent output.
bool Purge(Port* port, CPortFailure* failure);
// Discards unsent output only; what the line delivered stays queued for the next read.
bool PurgeOutput(Port* port, CPortFailure* failure);

// Writes count bytes within the port's write time-out; *sent is the count written (short on a
// time-out). false with *failure when the write itself failed.
bool Write(Port* port, const BYTE* data, DWORD count, DWORD* sent, CPortFailure* failure);

// Whether the port still answers after a failed read, write or wait: false once the device has gone.
bool StillWorks(Port* port);

// Ends any wait still armed on the port (and awaits its end), restores what the open changed where
// the platform keeps it, and closes. Null does nothing.
void Close(Port* port);

// The port's system handle (for diagnostics and tests).
HANDLE NativeHandle(Port* port);

// The calling thread's last system error as a failure of step (for a failure box named by a caller).
CPortFailure LastFailure(const char* step);

// ---- events: manual reset, created non-signalled; 0 when they cannot be made ----

HANDLE CreateManualEvent();
void SetEventHandle(HANDLE event);
void ResetEventHandle(HANDLE event);
void CloseEventHandle(HANDLE event);

// ---- the monitor thread ----

MonitorThread* BeginThread(UINT (*function)(void*), void* parameter);  // null on failure
void SuspendThreadOf(MonitorThread* thread);
void ResumeThreadOf(MonitorThread* thread);
// Called by the monitor thread between its steps: where a platform can only halt a thread that
// agrees to, a suspended thread stops here until it is resumed.
void ThreadCheckpoint();
// True once a suspended thread has actually halted.
bool IsThreadHalted(MonitorThread* thread);
// Waits for an ended thread, frees its record and gives its exit code.
DWORD JoinThread(MonitorThread* thread);

// A short pause of the owner's thread while it waits for the monitor thread.
void PauseBriefly();

}  // namespace serialos
