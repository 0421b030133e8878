// The serial channel's OS interface on POSIX: termios for the line settings, FIONREAD for the input
// count, tcflush for the purge, poll() over [stop event, port, send event] for the wait, strerror for
// the system's text. A port handle is a record holding the descriptor; an event is a CManualEvent.
#include "serial/SerialOs.h"

#include "platform/ManualEvent.h"
#include "serial/posix/PosixLine.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace serialos {

namespace {
thread_local DWORD t_lastError = 0;

BOOL Fail(int code) {
    t_lastError = static_cast<DWORD>(code);
    return FALSE;
}

struct PosixComm {
    int fd = -1;
    DWORD mask = 0;
    COMMTIMEOUTS timeouts{};
    short lastRevents = 0;  // what the last wait saw on the port
    bool savedValid = false;
    termios saved{};  // the terminal settings found at open, put back at close
};

// Null for "no port" (0) and for a failed open's INVALID_HANDLE_VALUE: the calls then fail with EBADF.
PosixComm* Comm(HANDLE h) {
    return h == 0 || h == INVALID_HANDLE_VALUE ? nullptr : static_cast<PosixComm*>(h);
}
CManualEvent* Event(HANDLE h) { return static_cast<CManualEvent*>(h); }

constexpr short kHangup = POLLHUP | POLLERR | POLLNVAL;

// The Windows device names map to the serial devices a host provides; a host may point these names
// at any port (the command line always names its device itself).
std::string DevicePath(const char* name) {
    int number = 0;
    if (std::sscanf(name, "\\\\.\\COM%d", &number) == 1 || std::sscanf(name, "COM%d", &number) == 1) {
        if (number > 0) return "/dev/ttyS" + std::to_string(number - 1);
    }
    return name;
}

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

HANDLE CreateManualEvent() {
    CManualEvent* event = new CManualEvent();
    if (!event->IsValid()) {
        t_lastError = static_cast<DWORD>(errno);
        delete event;
        return 0;
    }
    return event;
}

void SetEventHandle(HANDLE event) {
    if (event != 0) Event(event)->Set();
}
void ResetEventHandle(HANDLE event) {
    if (event != 0) Event(event)->Reset();
}
void CloseEventHandle(HANDLE event) { delete Event(event); }
bool IsEventSet(HANDLE event) { return event != 0 && Event(event)->IsSet(); }

HANDLE OpenComm(const char* name) {
    const std::string path = DevicePath(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        t_lastError = static_cast<DWORD>(errno);
        return INVALID_HANDLE_VALUE;
    }
    // Exclusive use, as the Windows port is opened without sharing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        t_lastError = static_cast<DWORD>(errno);
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    if (::isatty(fd)) ::ioctl(fd, TIOCEXCL);
    PosixComm* comm = new PosixComm();
    comm->fd = fd;
    comm->savedValid = ::tcgetattr(fd, &comm->saved) == 0;
    return comm;
}

void CloseComm(HANDLE comm) {
    if (Comm(comm) == nullptr) return;
    // As terminal programs do: the line is left with the settings it had before (a device that went
    // away refuses this, which is no failure).
    if (Comm(comm)->savedValid) ::tcsetattr(Comm(comm)->fd, TCSANOW, &Comm(comm)->saved);
    if (isatty(Comm(comm)->fd)) ::ioctl(Comm(comm)->fd, TIOCNXCL);
    ::close(Comm(comm)->fd);
    delete Comm(comm);
}

void CloseCommEndingWait(HANDLE comm, OVERLAPPED* /*overlapped*/, bool /*waitPending*/) {
    CloseComm(comm);  // the wait here is a poll of this thread's own: nothing outlives the close
}

BOOL SetCommTimeoutsOn(HANDLE comm, COMMTIMEOUTS* timeouts) {
    if (Comm(comm) == nullptr) return Fail(EBADF);
    Comm(comm)->timeouts = *timeouts;
    return TRUE;
}

BOOL SetCommMaskOn(HANDLE comm, DWORD mask) {
    if (Comm(comm) == nullptr) return Fail(EBADF);
    Comm(comm)->mask = mask;
    return TRUE;
}

BOOL GetCommMaskOf(HANDLE comm, DWORD* mask) {
    if (Comm(comm) == nullptr) return Fail(EBADF);
    *mask = Comm(comm)->mask;
    return TRUE;
}

BOOL GetCommStateOf(HANDLE comm, DCB* dcb) {
    if (Comm(comm) == nullptr) return Fail(EBADF);
    termios tio{};
    if (::tcgetattr(Comm(comm)->fd, &tio) != 0) return Fail(errno);
    DcbFromTermios(tio, dcb);
    return TRUE;
}

BOOL BuildCommDcbFrom(const char* definition, DCB* dcb) {
    if (!ParseDefinition(definition, dcb)) return Fail(EINVAL);
    return TRUE;
}

BOOL SetCommStateOn(HANDLE comm, DCB* dcb) {
    if (Comm(comm) == nullptr) return Fail(EBADF);
    const int fd = Comm(comm)->fd;
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return Fail(errno);
    if (!TermiosFromDcb(*dcb, &tio)) return Fail(EINVAL);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return Fail(errno);
    if (dcb->fRtsControl == RTS_CONTROL_ENABLE) {
        // A device without modem lines (a pseudo-terminal) refuses this; that is no failure.
        int bits = TIOCM_RTS;
        ::ioctl(fd, TIOCMBIS, &bits);
    }
    return TRUE;
}

BOOL PurgeCommOn(HANDLE comm, DWORD flags) {
    if (Comm(comm) == nullptr) return Fail(EBADF);
    const bool input = (flags & (PURGE_RXCLEAR | PURGE_RXABORT)) != 0;
    const bool output = (flags & (PURGE_TXCLEAR | PURGE_TXABORT)) != 0;
    if (!input && !output) return TRUE;
    const int queue = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    if (::tcflush(Comm(comm)->fd, queue) != 0) return Fail(errno);
    return TRUE;
}

BOOL ClearCommErrorOn(HANDLE comm, DWORD* inQueue) {
    if (Comm(comm) == nullptr) return Fail(EBADF);
    int count = 0;
    *inQueue = 0;
    if (::ioctl(Comm(comm)->fd, FIONREAD, &count) != 0) return Fail(errno);
    *inQueue = count > 0 ? static_cast<DWORD>(count) : 0;
    return TRUE;
}

BOOL WaitCommEventOn(HANDLE comm, DWORD* eventWord, OVERLAPPED* /*overlapped*/) {
    if (Comm(comm) == nullptr) return Fail(EBADF);
    // The port's own descriptor is the overlapped event here: the wait watches it directly.
    pollfd p{Comm(comm)->fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return Fail(errno);
    if (p.revents & kHangup) return Fail(EIO);
    if (p.revents & POLLIN) {
        *eventWord = EV_RXCHAR;
        return TRUE;
    }
    return Fail(static_cast<int>(ERROR_IO_PENDING));
}

BOOL CompleteCommWait(HANDLE comm, OVERLAPPED* /*overlapped*/) {
    if (Comm(comm) == nullptr) return Fail(EBADF);
    if (Comm(comm)->lastRevents & kHangup) return Fail(EIO);
    return TRUE;
}

BOOL ReadByte(HANDLE comm, OVERLAPPED* /*overlapped*/, BYTE* byte, DWORD* got) {
    if (Comm(comm) == nullptr) return Fail(EBADF);
    const int fd = Comm(comm)->fd;
    *got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, byte, 1);
        if (n == 1) {
            *got = 1;
            return TRUE;
        }
        if (n == 0) return Fail(EIO);  // end of file: the other side is gone
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno);
        // Counted but not yet readable: wait for it as long as the read time-out allows.
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(Comm(comm)->timeouts.ReadTotalTimeoutConstant));
        if (ready == 0) return TRUE;  // timed out: nothing read
        if (ready < 0 && errno != EINTR) return Fail(errno);
    }
}

BOOL CompleteRead(HANDLE, OVERLAPPED*, DWORD*) { return TRUE; }  // reads here never pend

BOOL WriteBytes(HANDLE comm, OVERLAPPED* /*overlapped*/, const BYTE* data, DWORD count, DWORD* sent) {
    if (Comm(comm) == nullptr) return Fail(EBADF);
    const int fd = Comm(comm)->fd;
    const COMMTIMEOUTS& t = Comm(comm)->timeouts;
    const std::int64_t deadline =
        NowMs() + static_cast<std::int64_t>(t.WriteTotalTimeoutConstant) +
        static_cast<std::int64_t>(t.WriteTotalTimeoutMultiplier) * static_cast<std::int64_t>(count);
    DWORD done = 0;
    *sent = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *sent = done;
            return Fail(errno);
        }
        const std::int64_t left = deadline - NowMs();
        if (left <= 0) break;  // write time-out: a short write
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left));
        if (p.revents & kHangup) {
            *sent = done;
            return Fail(EIO);
        }
    }
    *sent = done;
    return TRUE;
}

BOOL CompleteWrite(HANDLE, OVERLAPPED*, DWORD*) { return TRUE; }  // writes here never pend

int WaitForEvents(HANDLE* events, HANDLE comm, bool watchPort) {
    pollfd fds[3];
    int slot[3];
    int n = 0;
    fds[n] = {Event(events[0])->PollFd(), POLLIN, 0};
    slot[n++] = 0;
    if (watchPort && Comm(comm) != nullptr) {
        fds[n] = {Comm(comm)->fd, POLLIN, 0};
        slot[n++] = 1;
    }
    fds[n] = {Event(events[2])->PollFd(), POLLIN, 0};
    slot[n++] = 2;
    for (;;) {
        const int ready = ::poll(fds, static_cast<nfds_t>(n), -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            t_lastError = static_cast<DWORD>(errno);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no hot loop on a broken wait
            return -1;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents != 0) {
                if (slot[i] == 1) Comm(comm)->lastRevents = fds[i].revents;
                return slot[i];
            }
        }
    }
}

DWORD LastError() { return t_lastError; }

void ErrorText(DWORD code, char* out, std::size_t size) {
    if (size == 0) return;
    std::snprintf(out, size, "%s", std::strerror(static_cast<int>(code)));
}

struct MonitorThread {
    std::thread thread;
    std::mutex lock;
    std::condition_variable resumed;
    bool suspended = false;
    bool halted = false;  // waiting at the checkpoint
    UINT exitCode = 0;
};

namespace {
thread_local MonitorThread* t_currentThread = nullptr;
}

MonitorThread* BeginThread(UINT (*function)(void*), void* parameter) {
    MonitorThread* record = new MonitorThread();
    try {
        record->thread = std::thread([record, function, parameter] {
            t_currentThread = record;
            record->exitCode = function(parameter);
        });
    } catch (const std::system_error& e) {
        t_lastError = static_cast<DWORD>(e.code().value());
        delete record;
        return nullptr;
    }
    return record;
}

void SuspendThreadOf(MonitorThread* thread) {
    std::lock_guard<std::mutex> hold(thread->lock);
    thread->suspended = true;
}

void ResumeThreadOf(MonitorThread* thread) {
    {
        std::lock_guard<std::mutex> hold(thread->lock);
        thread->suspended = false;
    }
    thread->resumed.notify_all();
}

void ThreadCheckpoint() {
    MonitorThread* self = t_currentThread;
    if (self == nullptr) return;
    std::unique_lock<std::mutex> hold(self->lock);
    self->halted = self->suspended;
    self->resumed.wait(hold, [self] { return !self->suspended; });
    self->halted = false;
}

bool IsThreadHalted(MonitorThread* thread) {
    std::lock_guard<std::mutex> hold(thread->lock);
    return thread->halted;
}

DWORD JoinThread(MonitorThread* thread) {
    if (thread->thread.joinable()) thread->thread.join();
    const DWORD code = thread->exitCode;
    delete thread;
    return code;
}

void PauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace serialos
