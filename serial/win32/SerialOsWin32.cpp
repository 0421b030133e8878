// The serial channel's OS interface on Windows: the Win32 communications calls with overlapped I/O.
// The port record keeps the comm-event wait (its record, event and event word: the system writes them
// when the wait ends), and a record and event each for the reads and the writes, so that no operation
// completes on another's event. FormatMessage gives the system's text.
#include "serial/SerialOs.h"

#include "platform/TextCodec.h"
#include "serial/SerialTexts.h"

#include <process.h>

#include <cstdio>
#include <cstring>

namespace serialos {

// Step names of this backend, as the failure boxes show them.
namespace {
constexpr const char* STEP_CREATE_FILE = "CreateFile()";
constexpr const char* STEP_SET_TIMEOUTS = "SetCommTimeouts()";
constexpr const char* STEP_SET_MASK = "SetCommMask()";
constexpr const char* STEP_GET_STATE = "GetCommState()";
constexpr const char* STEP_BUILD_DCB = "BuildCommDCB()";
constexpr const char* STEP_SET_STATE = "SetCommState()";
constexpr const char* STEP_WAIT_EVENT = "WaitCommEvent()";
constexpr const char* STEP_READ = "ReadFile()";
constexpr const char* STEP_READ_RESULT = "GetOverlappedResults() in ReadFile()";
constexpr const char* STEP_WRITE = "WriteFile()";
constexpr const char* STEP_PURGE = "PurgeComm()";

constexpr DWORD PURGE_ALL = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// An overlapped record's event handle with this bit set queues no completion packet.
constexpr ULONG_PTR kNoCompletionPacket = 1;
constexpr DWORD kFailedWaitPauseMs = 10;  // no hot loop on a broken wait
// How often a pending comm-event wait looks whether bytes are queued that it did not report.
constexpr DWORD kQueueCheckMs = 50;
}  // namespace

struct Port {
    HANDLE comm = INVALID_HANDLE_VALUE;
    OVERLAPPED wait{};    // the comm-event wait
    DWORD eventWord = 0;  // written by the system when the wait ends
    bool waitPending = false;
    DWORD eventMask = 0;  // as the open set it
    OVERLAPPED read{};
    OVERLAPPED write{};
};

namespace {
// The system's text for code: as it came (the box shows it so) and converted to code page 936, the
// form of every text of the channel (the command line's words). Inserts are left as they are
// (FORMAT_MESSAGE_IGNORE_INSERTS): there are no arguments to put in them, and without it a text
// that has one ("%1") fails to format and would show as no text at all.
void ErrorText(DWORD code, CPortFailure* f) {
    wchar_t* wide = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
    if (length == 0 || wide == nullptr) return;
    f->systemText.assign(wide, length);
    f->text = WideToCp936(wide, static_cast<int>(length));
    LocalFree(wide);
}

CPortFailure Failure(const char* step, DWORD code) {
    CPortFailure f;
    f.step = step;
    f.code = code;
    ErrorText(code, &f);
    return f;
}

void FreePort(Port* port) {
    for (OVERLAPPED* o : {&port->wait, &port->read, &port->write}) {
        if (o->hEvent != nullptr) CloseHandle(o->hEvent);
    }
    if (port->comm != INVALID_HANDLE_VALUE) CloseHandle(port->comm);
    delete port;
}

// Time-outs, mask, settings: the first step that fails is named and the later ones are skipped.
void Configure(Port* port, const LineSettings& line, DCB* dcb, CPortFailure* failure) {
    COMMTIMEOUTS timeouts{PORT_TIMEOUT_MS, PORT_TIMEOUT_MS, PORT_TIMEOUT_MS, PORT_TIMEOUT_MS, PORT_TIMEOUT_MS};
    char definition[PORT_TEXT_SIZE];
    std::snprintf(definition, sizeof definition, PORT_DEFINITION_FORMAT, static_cast<int>(line.baud), line.parity,
                  static_cast<int>(line.dataBits), static_cast<int>(line.stopBits));
    if (!SetCommTimeouts(port->comm, &timeouts)) {
        *failure = Failure(STEP_SET_TIMEOUTS, GetLastError());
    } else if (!SetCommMask(port->comm, line.eventMask)) {
        *failure = Failure(STEP_SET_MASK, GetLastError());
    } else if (!GetCommState(port->comm, dcb)) {
        *failure = Failure(STEP_GET_STATE, GetLastError());
    } else {
        dcb->EvtChar = PORT_EVENT_CHAR;
        dcb->fRtsControl = RTS_CONTROL_ENABLE;
        if (!BuildCommDCBA(definition, dcb))
            *failure = Failure(STEP_BUILD_DCB, GetLastError());
        else if (!SetCommState(port->comm, dcb))
            *failure = Failure(STEP_SET_STATE, GetLastError());
    }
}
}  // namespace

Port* Open(const char* device, const LineSettings& line, DCB* dcb, CPortFailure* failure) {
    *failure = CPortFailure();
    Port* port = new Port();
    port->comm =
        CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port->comm == INVALID_HANDLE_VALUE) {
        *failure = Failure(STEP_CREATE_FILE, GetLastError());
        FreePort(port);
        return nullptr;
    }
    for (OVERLAPPED* o : {&port->wait, &port->read, &port->write}) {
        o->hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (o->hEvent == nullptr) {
            *failure = Failure(STEP_CREATE_EVENT, GetLastError());
            FreePort(port);
            return nullptr;
        }
    }
    port->eventMask = line.eventMask;
    Configure(port, line, dcb, failure);
    PurgeComm(port->comm, PURGE_ALL);
    return port;
}

namespace {
// How many bytes the port's input queue holds (0 where the port does not say).
DWORD QueuedBytes(Port* port) {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(port->comm, &errors, &status) ? status.cbInQue : 0;
}
bool InputQueued(Port* port) { return QueuedBytes(port) > 0; }

// Clears the line's error state. Where the driver keeps fAbortOnError set (the DCB keeps what it
// saved), a line error (noise as a camera powers up) fails every read and write until this call.
void ClearLineErrors(Port* port) {
    DWORD errors = 0;
    COMSTAT status{};
    ClearCommError(port->comm, &errors, &status);
}

// Ends a comm-event wait that is still pending and waits, without a time bound, until the system is
// done with its record: a driver may complete a cancelled operation late, and then writes into the
// record and the event word, so neither is reused or freed before that. The cancel names the record,
// so no read or write of the port is touched. Where the system does not know the wait as an
// operation it can cancel (Wine: ERROR_NOT_FOUND while it is still pending), setting the event mask
// again ends it: a pending WaitCommEvent returns, its event word 0, when the mask is set.
void DisarmWait(Port* port) {
    if (!port->waitPending) return;
    if (!CancelIoEx(port->comm, &port->wait) && GetLastError() == ERROR_NOT_FOUND &&
        !HasOverlappedIoCompleted(&port->wait))
        SetCommMask(port->comm, port->eventMask);
    DWORD unused = 0;
    GetOverlappedResult(port->comm, &port->wait, &unused, TRUE);
    port->waitPending = false;
}
}  // namespace

Wake Wait(Port* port, HANDLE stop, HANDLE send, bool watchPort, CPortFailure* failure) {
    if (!watchPort || port == nullptr) return WaitStopOrSend(stop, send, WAIT_NO_TIMEOUT);
    for (;;) {
        // The wait is armed only when the one before has completed: re-arming a pending wait fails,
        // and under Wine also signals the event, which would spin.
        if (!port->waitPending) {
            if (WaitCommEvent(port->comm, &port->eventWord, &port->wait)) {
                // An event was already there; an empty input queue re-arms at once (the stop first).
                if (!InputQueued(port)) {
                    if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return Wake::Stop;
                    continue;
                }
            } else {
                const DWORD error = GetLastError();
                if (error == ERROR_IO_PENDING) {
                    port->waitPending = true;
                    // Bytes that came after the last read and before the wait was armed need not
                    // wake it. They are read now, and the wait is armed again on an empty queue.
                    if (InputQueued(port)) {
                        DisarmWait(port);
                        return Wake::Data;
                    }
                } else if (error != ERROR_INVALID_PARAMETER) {
                    *failure = Failure(STEP_WAIT_EVENT, error);
                    return Wake::Failed;
                }
            }
        }
        HANDLE events[3] = {stop, port->wait.hEvent, send};
        const DWORD r = WaitForMultipleObjects(3, events, FALSE, kQueueCheckMs);
        if (r == WAIT_OBJECT_0) return Wake::Stop;
        if (r == WAIT_OBJECT_0 + 2) return Wake::Send;
        if (r == WAIT_TIMEOUT) {
            // A wait that stays pending while bytes are queued has missed them (seen under Wine,
            // with a stream into a pty: the log stopped for good). They are read now, and the wait is
            // armed anew.
            if (InputQueued(port)) {
                DisarmWait(port);
                return Wake::Data;
            }
            continue;
        }
        if (r != WAIT_OBJECT_0 + 1) {
            Sleep(kFailedWaitPauseMs);
            return Wake::Nothing;
        }
        DWORD unused = 0;
        if (GetOverlappedResult(port->comm, &port->wait, &unused, FALSE)) {
            port->waitPending = false;
            return Wake::Data;
        }
        DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) {
            // Signalled although the wait is still pending: keep it armed, quiet the event. The wait
            // may end between the look and the reset, and the reset then erases its signal: look once
            // more after it.
            ResetEvent(port->wait.hEvent);
            if (GetOverlappedResult(port->comm, &port->wait, &unused, FALSE)) {
                port->waitPending = false;
                return Wake::Data;
            }
            error = GetLastError();
            if (error == ERROR_IO_INCOMPLETE) continue;
        }
        port->waitPending = false;
        // An abort by a purge is no failure: look at the queue.
        if (error == ERROR_OPERATION_ABORTED) return Wake::Data;
        *failure = Failure(STEP_WAIT_EVENT, error);
        return Wake::Failed;
    }
}

Wake WaitStopOrSend(HANDLE stop, HANDLE send, DWORD timeoutMs) {
    HANDLE stopAndSend[2] = {stop, send};
    const DWORD r = WaitForMultipleObjects(2, stopAndSend, FALSE, timeoutMs);
    if (r == WAIT_OBJECT_0) return Wake::Stop;
    if (r == WAIT_OBJECT_0 + 1) return Wake::Send;
    if (r != WAIT_TIMEOUT) Sleep(kFailedWaitPauseMs);
    return Wake::Nothing;
}

std::size_t InputQueuedCount(Port* port) { return QueuedBytes(port); }

long ReadQueued(Port* port, BYTE* buffer, std::size_t size, CPortFailure* failure) {
    // A port that refuses to say has nothing to read; the wait that follows names the failure.
    const DWORD queued = QueuedBytes(port);
    if (queued == 0) return 0;
    const DWORD want = queued < size ? queued : static_cast<DWORD>(size);
    // The port is never tied to a completion port, yet a read whose event handle has its low bit
    // clear asks for a completion packet, and under Wine that is one more round trip to the server
    // for every read. The low bit marks the event "no packet"; it is still signalled and waited on.
    // The record gets its plain handle back at once: a read still pending has taken its copy.
    HANDLE event = port->read.hEvent;
    port->read.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | kNoCompletionPacket);
    DWORD got = 0;
    const BOOL done = ReadFile(port->comm, buffer, want, &got, &port->read);
    const DWORD error = GetLastError();
    port->read.hEvent = event;
    if (done) return static_cast<long>(got);
    if (error != ERROR_IO_PENDING) {
        *failure = Failure(STEP_READ, error);
        return -1;
    }
    if (!GetOverlappedResult(port->comm, &port->read, &got, TRUE)) {
        *failure = Failure(STEP_READ_RESULT, GetLastError());
        return -1;
    }
    return static_cast<long>(got);
}

namespace {
bool PurgeQueues(Port* port, DWORD queues, CPortFailure* failure) {
    if (PurgeComm(port->comm, queues)) return true;
    *failure = Failure(STEP_PURGE, GetLastError());
    return false;
}
}  // namespace

bool Purge(Port* port, CPortFailure* failure) { return PurgeQueues(port, PURGE_ALL, failure); }

bool PurgeOutput(Port* port, CPortFailure* failure) {
    return PurgeQueues(port, PURGE_TXABORT | PURGE_TXCLEAR, failure);
}

bool Write(Port* port, const BYTE* data, DWORD count, DWORD* sent, CPortFailure* failure) {
    *sent = 0;
    port->write.Offset = 0;
    port->write.OffsetHigh = 0;
    ClearLineErrors(port);  // a line error since the last read must not abort this write
    if (WriteFile(port->comm, data, count, sent, &port->write)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        *sent = 0;
        *failure = Failure(STEP_WRITE, error);
        return false;
    }
    // A completion that reports failure is a short write (the count tells), not a lost port.
    *sent = 0;
    GetOverlappedResult(port->comm, &port->write, sent, TRUE);
    return true;
}

bool StillWorks(Port* port) {
    // A removed adapter refuses every call on its handle; a working port answers this one (which
    // also clears an error condition that may have failed the call before).
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(port->comm, &errors, &status) != FALSE;
}

void Close(Port* port) {
    if (port == nullptr) return;
    // The wait's record and event word are freed with the port: its end is awaited first.
    DisarmWait(port);
    CloseHandle(port->comm);
    port->comm = INVALID_HANDLE_VALUE;
    FreePort(port);
}

HANDLE NativeHandle(Port* port) { return port->comm; }

CPortFailure LastFailure(const char* step) { return Failure(step, GetLastError()); }

HANDLE CreateManualEvent() {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event != nullptr ? event : 0;
}
void SetEventHandle(HANDLE event) { SetEvent(event); }
void ResetEventHandle(HANDLE event) { ResetEvent(event); }
void CloseEventHandle(HANDLE event) { CloseHandle(event); }

struct MonitorThread {
    HANDLE handle = nullptr;
    UINT (*function)(void*) = nullptr;
    void* parameter = nullptr;
};

namespace {
unsigned __stdcall ThreadEntry(void* p) {
    MonitorThread* record = static_cast<MonitorThread*>(p);
    return record->function(record->parameter);
}
}  // namespace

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
