// The small OS interface under the serial channel: the Win32 communications calls it is written in,
// one backend file per platform (serial/win32, serial/posix) with these same functions.
// Every failing call leaves its code for LastError() on the calling thread.
#pragma once

#include "serial/CommTypes.h"

namespace serialos {

struct MonitorThread;  // the backend's record of the monitor thread

// Events: manual reset, created non-signalled. 0 when they cannot be made.
HANDLE CreateManualEvent();
void SetEventHandle(HANDLE event);
void ResetEventHandle(HANDLE event);
void CloseEventHandle(HANDLE event);
// Whether the event is set right now (does not wait).
bool IsEventSet(HANDLE event);

// The port. OpenComm gives INVALID_HANDLE_VALUE when the port cannot be opened.
HANDLE OpenComm(const char* name);
void CloseComm(HANDLE comm);
// Closes the port while a comm-event wait may still be armed on overlapped: the wait is cancelled and
// its completion awaited (within a bound), so the system writes nothing into the record afterwards.
void CloseCommEndingWait(HANDLE comm, OVERLAPPED* overlapped, bool waitPending);
BOOL SetCommTimeoutsOn(HANDLE comm, COMMTIMEOUTS* timeouts);
BOOL SetCommMaskOn(HANDLE comm, DWORD mask);
BOOL GetCommMaskOf(HANDLE comm, DWORD* mask);
BOOL GetCommStateOf(HANDLE comm, DCB* dcb);
BOOL BuildCommDcbFrom(const char* definition, DCB* dcb);
BOOL SetCommStateOn(HANDLE comm, DCB* dcb);
BOOL PurgeCommOn(HANDLE comm, DWORD flags);
// The number of bytes in the driver's input queue (and clears the port's error condition).
BOOL ClearCommErrorOn(HANDLE comm, DWORD* inQueue);

// Arms the comm-event wait on overlapped (its hEvent is signalled when an event arrives). TRUE: an
// event was already there. FALSE with ERROR_IO_PENDING: armed.
BOOL WaitCommEventOn(HANDLE comm, DWORD* eventWord, OVERLAPPED* overlapped);
// After the wait's event came: collects its outcome. FALSE with the wait's error code.
BOOL CompleteCommWait(HANDLE comm, OVERLAPPED* overlapped);

// Reads one byte / writes count bytes; a FALSE with ERROR_IO_PENDING is finished by the matching
// completion call, which waits.
BOOL ReadByte(HANDLE comm, OVERLAPPED* overlapped, BYTE* byte, DWORD* got);
BOOL CompleteRead(HANDLE comm, OVERLAPPED* overlapped, DWORD* got);
BOOL WriteBytes(HANDLE comm, OVERLAPPED* overlapped, const BYTE* data, DWORD count, DWORD* sent);
BOOL CompleteWrite(HANDLE comm, OVERLAPPED* overlapped, DWORD* sent);

// Waits without a time-out for the first of the three wait-set entries [stop, overlapped event, send]
// and returns its index (the lowest when several are ready), or -1 on a failed wait. With watchPort
// false entry 1 is left out of the wait (a device that went away).
int WaitForEvents(HANDLE* events, HANDLE comm, bool watchPort);

DWORD LastError();
// The system's text for an error code, in code page 936; empty where the system has none.
void ErrorText(DWORD code, char* out, std::size_t size);

// The monitor thread.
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
