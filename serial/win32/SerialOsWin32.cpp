// The serial channel's OS interface on Windows: the Win32 communications calls with overlapped I/O,
// WaitForMultipleObjects over the wait set, FormatMessage for the system's text.
#include "serial/SerialOs.h"

#include "platform/TextCodec.h"

#include <process.h>

#include <cstring>

namespace serialos {

struct MonitorThread {
    HANDLE handle = nullptr;
    UINT (*function)(void*) = nullptr;
    void* parameter = nullptr;
};

namespace {
// An overlapped record's event handle with this bit set queues no completion packet.
constexpr ULONG_PTR kNoCompletionPacket = 1;

unsigned __stdcall ThreadEntry(void* p) {
    MonitorThread* record = static_cast<MonitorThread*>(p);
    return record->function(record->parameter);
}
}  // namespace

HANDLE CreateManualEvent() {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event != nullptr ? event : 0;
}
void SetEventHandle(HANDLE event) { SetEvent(event); }
void ResetEventHandle(HANDLE event) { ResetEvent(event); }
void CloseEventHandle(HANDLE event) { CloseHandle(event); }

HANDLE OpenComm(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
}

void CloseComm(HANDLE comm) {
    if (comm != 0 && comm != INVALID_HANDLE_VALUE) CloseHandle(comm);
}

void CloseCommEndingWait(HANDLE comm, OVERLAPPED* overlapped, bool waitPending) {
    constexpr DWORD kCancelWaitMs = 1000;
    if (comm == 0 || comm == INVALID_HANDLE_VALUE) return;
    if (waitPending) CancelIo(comm);
    CloseHandle(comm);
    // The cancelled wait completes on its own time and then writes its record and signals its event.
    if (waitPending) WaitForSingleObject(overlapped->hEvent, kCancelWaitMs);
}

BOOL SetCommTimeoutsOn(HANDLE comm, COMMTIMEOUTS* timeouts) { return SetCommTimeouts(comm, timeouts); }
BOOL SetCommMaskOn(HANDLE comm, DWORD mask) { return SetCommMask(comm, mask); }
BOOL GetCommMaskOf(HANDLE comm, DWORD* mask) { return GetCommMask(comm, mask); }
BOOL GetCommStateOf(HANDLE comm, DCB* dcb) { return GetCommState(comm, dcb); }
BOOL BuildCommDcbFrom(const char* definition, DCB* dcb) { return BuildCommDCBA(definition, dcb); }
BOOL SetCommStateOn(HANDLE comm, DCB* dcb) { return SetCommState(comm, dcb); }
BOOL PurgeCommOn(HANDLE comm, DWORD flags) { return PurgeComm(comm, flags); }

BOOL ClearCommErrorOn(HANDLE comm, DWORD* inQueue) {
    DWORD errors = 0;
    COMSTAT status{};
    const BOOL ok = ClearCommError(comm, &errors, &status);
    *inQueue = ok ? status.cbInQue : 0;
    return ok;
}

BOOL WaitCommEventOn(HANDLE comm, DWORD* eventWord, OVERLAPPED* overlapped) {
    return WaitCommEvent(comm, eventWord, overlapped);
}

BOOL CompleteCommWait(HANDLE comm, OVERLAPPED* overlapped) {
    DWORD unused = 0;
    return GetOverlappedResult(comm, overlapped, &unused, FALSE);
}

BOOL ReadByte(HANDLE comm, OVERLAPPED* overlapped, BYTE* byte, DWORD* got) {
    // The port is never tied to a completion port, yet a read whose event handle has its low bit
    // clear asks for a completion packet, and under Wine that is one more round trip to the server
    // for every byte. The low bit marks the event "no packet"; it is still signalled and waited on.
    // The record gets its plain handle back at once: a read still pending has taken its copy.
    HANDLE event = overlapped->hEvent;
    if (event)
        overlapped->hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | kNoCompletionPacket);
    const BOOL done = ReadFile(comm, byte, 1, got, overlapped);
    const DWORD error = GetLastError();
    overlapped->hEvent = event;
    SetLastError(error);
    return done;
}
BOOL CompleteRead(HANDLE comm, OVERLAPPED* overlapped, DWORD* got) {
    return GetOverlappedResult(comm, overlapped, got, TRUE);
}
BOOL WriteBytes(HANDLE comm, OVERLAPPED* overlapped, const BYTE* data, DWORD count, DWORD* sent) {
    return WriteFile(comm, data, count, sent, overlapped);
}
BOOL CompleteWrite(HANDLE comm, OVERLAPPED* overlapped, DWORD* sent) {
    return GetOverlappedResult(comm, overlapped, sent, TRUE);
}

int WaitForEvents(HANDLE* events, HANDLE /*comm*/, bool watchPort) {
    constexpr DWORD kFailedWaitPauseMs = 10;  // no hot loop on a broken wait
    if (watchPort) {
        const DWORD r = WaitForMultipleObjects(3, events, FALSE, INFINITE);
        if (r < WAIT_OBJECT_0 + 3) return static_cast<int>(r - WAIT_OBJECT_0);
    } else {
        HANDLE stopAndSend[2] = {events[0], events[2]};
        const DWORD r = WaitForMultipleObjects(2, stopAndSend, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0) return 0;
        if (r == WAIT_OBJECT_0 + 1) return 2;
    }
    Sleep(kFailedWaitPauseMs);
    return -1;
}

DWORD LastError() { return GetLastError(); }

void ErrorText(DWORD code, char* out, std::size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    // The wide text converted to code page 936, the form of every text of the channel. Inserts are
    // left as they are: there are no arguments to put in them.
    wchar_t* wide = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&wide), 0,
                                        nullptr);
    if (length == 0 || wide == nullptr) return;
    const std::string text = WideToCp936(wide, static_cast<int>(length));
    LocalFree(wide);
    if (text.size() < size) std::memcpy(out, text.c_str(), text.size() + 1);  // a text too long stays empty
}

MonitorThread* BeginThread(UINT (*function)(void*), void* parameter) {
    MonitorThread* record = new MonitorThread();
    record->function = function;
    record->parameter = parameter;
    unsigned id = 0;
    const uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadEntry, record, 0, &id);
    if (handle == 0) {
        delete record;
        return nullptr;
    }
    record->handle = reinterpret_cast<HANDLE>(handle);
    SetThreadPriority(record->handle, THREAD_PRIORITY_NORMAL);
    return record;
}

void SuspendThreadOf(MonitorThread* thread) { SuspendThread(thread->handle); }
void ResumeThreadOf(MonitorThread* thread) { ResumeThread(thread->handle); }
void ThreadCheckpoint() {}  // Windows halts a thread wherever it is

bool IsThreadHalted(MonitorThread* thread) {
    // A suspend count above zero: SuspendThread has halted it.
    const DWORD count = SuspendThread(thread->handle);
    if (count == static_cast<DWORD>(-1)) return false;
    ResumeThread(thread->handle);
    return count > 0;
}

DWORD JoinThread(MonitorThread* thread) {
    WaitForSingleObject(thread->handle, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread->handle, &code);
    CloseHandle(thread->handle);
    delete thread;
    return code;
}

void PauseBriefly() { Sleep(1); }

}  // namespace serialos
