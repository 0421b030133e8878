// The serial channel's OS interface on POSIX: open with an exclusive lock, termios for the line
// (saved at open, restored at close), poll() over [stop event, port, send event] for the wait,
// non-blocking read() of whatever is queued, write() within the write time-out, tcflush for the purge,
// strerror for the system's text. An event is a CManualEvent.
#include "serial/SerialOs.h"

#include "platform/ManualEvent.h"
#include "serial/SerialTexts.h"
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

// Step names of this backend, as the failure boxes show them.
namespace {
constexpr const char* STEP_OPEN = "open()";
constexpr const char* STEP_LOCK = "flock()";
constexpr const char* STEP_GET_ATTR = "tcgetattr()";
constexpr const char* STEP_SET_SPEED = "cfsetspeed()";
constexpr const char* STEP_SET_ATTR = "tcsetattr()";
constexpr const char* STEP_FLUSH = "tcflush()";
constexpr const char* STEP_READ_POSIX = "read()";
constexpr const char* STEP_WRITE_POSIX = "write()";
}  // namespace

struct Port {
    int fd = -1;
    bool savedValid = false;
    termios saved{};  // the terminal settings found at open, put back at close
};

namespace {
CManualEvent* Event(HANDLE h) { return static_cast<CManualEvent*>(h); }

constexpr short kHangup = POLLHUP | POLLERR | POLLNVAL;

CPortFailure Failure(const char* step, int code) {
    CPortFailure f;
    f.step = step;
    f.code = static_cast<unsigned long>(code);
    f.text = std::strerror(code);
    return f;
}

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

// Every step of the line settings; the first that fails is named, the later ones are skipped.
bool Configure(Port* port, const LineSettings& line, DCB* dcb, CPortFailure* failure) {
    const int fd = port->fd;
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        *failure = Failure(STEP_GET_ATTR, errno);
        return false;
    }
    port->saved = tio;
    port->savedValid = true;
    switch (TermiosFromLine(line.baud, line.parity, line.dataBits, line.stopBits, &tio)) {
    case LineStep::Speed: *failure = Failure(STEP_SET_SPEED, EINVAL); return false;
    case LineStep::Framing: *failure = Failure(STEP_SET_ATTR, EINVAL); return false;
    case LineStep::Done: break;
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        *failure = Failure(STEP_SET_ATTR, errno);
        return false;
    }
    // RTS on where the device has modem lines (a pseudo-terminal has none; that is no failure).
    int bits = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &bits);
    termios applied{};
    if (::tcgetattr(fd, &applied) == 0) DcbFromTermios(applied, dcb);
    dcb->EvtChar = PORT_EVENT_CHAR;
    dcb->fRtsControl = RTS_CONTROL_ENABLE;
    return true;
}
}  // namespace

Port* Open(const char* device, const LineSettings& line, DCB* dcb, CPortFailure* failure) {
    *failure = CPortFailure();
    const std::string path = DevicePath(device);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *failure = Failure(STEP_OPEN, errno);
        return nullptr;
    }
    // Exclusive use, as the Windows port is opened without sharing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *failure = Failure(STEP_LOCK, errno);
        ::close(fd);
        return nullptr;
    }
    if (::isatty(fd)) ::ioctl(fd, TIOCEXCL);
    Port* port = new Port();
    port->fd = fd;
    if (Configure(port, line, dcb, failure) && ::tcflush(fd, TCIOFLUSH) != 0 && ::isatty(fd)) {
        *failure = Failure(STEP_FLUSH, errno);
    }
    return port;
}

namespace {
// poll() over the first n of fds; the wake of the first one ready, in the order of the set (the stop
// first). A hang-up on the port counts as data: the read that follows reports it.
Wake PollWakes(pollfd* fds, const Wake* wakes, int n, int timeoutMs) {
    for (;;) {
        const int ready = ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no hot loop on a broken wait
            return Wake::Nothing;
        }
        if (ready == 0) return Wake::Nothing;  // the time ran out
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents != 0) return wakes[i];
        }
    }
}
}  // namespace

Wake Wait(Port* port, HANDLE stop, HANDLE send, bool watchPort,
          CPortFailure* /*failure: a hang-up shows in the read*/) {
    pollfd fds[3];
    Wake wakes[3];
    int n = 0;
    fds[n] = {Event(stop)->PollFd(), POLLIN, 0};
    wakes[n++] = Wake::Stop;
    if (watchPort && port != nullptr) {
        fds[n] = {port->fd, POLLIN, 0};
        wakes[n++] = Wake::Data;
    }
    fds[n] = {Event(send)->PollFd(), POLLIN, 0};
    wakes[n++] = Wake::Send;
    return PollWakes(fds, wakes, n, -1);
}

Wake WaitStopOrSend(HANDLE stop, HANDLE send, DWORD timeoutMs) {
    pollfd fds[2] = {{Event(stop)->PollFd(), POLLIN, 0}, {Event(send)->PollFd(), POLLIN, 0}};
    const Wake wakes[2] = {Wake::Stop, Wake::Send};
    return PollWakes(fds, wakes, 2, timeoutMs == WAIT_NO_TIMEOUT ? -1 : static_cast<int>(timeoutMs));
}

long ReadQueued(Port* port, BYTE* buffer, std::size_t size, CPortFailure* failure) {
    for (;;) {
        const ssize_t n = ::read(port->fd, buffer, size);
        if (n > 0) return static_cast<long>(n);
        if (n == 0) {
            // Nothing to read on a raw line (no minimum count), or end of file: the other side hung up.
            pollfd p{port->fd, POLLIN, 0};
            if (::poll(&p, 1, 0) >= 0 && (p.revents & kHangup) == 0) return 0;
            *failure = Failure(STEP_READ_POSIX, EIO);
            return -1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        *failure = Failure(STEP_READ_POSIX, errno);
        return -1;
    }
}

std::size_t InputQueuedCount(Port* port) {
    int n = 0;
    return ::ioctl(port->fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

namespace {
bool Flush(Port* port, int queues, CPortFailure* failure) {
    if (::tcflush(port->fd, queues) != 0) {
        *failure = Failure(STEP_FLUSH, errno);
        return false;
    }
    return true;
}
}  // namespace

bool Purge(Port* port, CPortFailure* failure) { return Flush(port, TCIOFLUSH, failure); }

bool PurgeOutput(Port* port, CPortFailure* failure) { return Flush(port, TCOFLUSH, failure); }

bool Write(Port* port, const BYTE* data, DWORD count, DWORD* sent, CPortFailure* failure) {
    const int fd = port->fd;
    const std::int64_t deadline = NowMs() + static_cast<std::int64_t>(PORT_TIMEOUT_MS) +
                                  static_cast<std::int64_t>(PORT_TIMEOUT_MS) * static_cast<std::int64_t>(count);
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
            *failure = Failure(STEP_WRITE_POSIX, errno);
            return false;
        }
        const std::int64_t left = deadline - NowMs();
        if (left <= 0) break;  // write time-out: a short write
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left));
        if (p.revents & kHangup) {
            *sent = done;
            *failure = Failure(STEP_WRITE_POSIX, EIO);
            return false;
        }
    }
    *sent = done;
    return true;
}

bool StillWorks(Port* port) {
    // A terminal that has been hung up (an unplugged adapter, a pseudo-terminal whose other side
    // closed) refuses every ioctl and reports the hang-up to poll; a working one answers both.
    termios tio{};
    if (::isatty(port->fd) && ::tcgetattr(port->fd, &tio) != 0) return false;
    pollfd p{port->fd, 0, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & kHangup) == 0;
}

void Close(Port* port) {
    if (port == nullptr) return;
    // As terminal programs do: the line is left with the settings it had before (a device that went
    // away refuses this, which is no failure).
    if (port->savedValid) ::tcsetattr(port->fd, TCSANOW, &port->saved);
    if (::isatty(port->fd)) ::ioctl(port->fd, TIOCNXCL);
    ::close(port->fd);
    delete port;
}

HANDLE NativeHandle(Port* port) { return port; }

CPortFailure LastFailure(const char* step) { return Failure(step, errno); }

HANDLE CreateManualEvent() {
    CManualEvent* event = new CManualEvent();
    if (!event->IsValid()) {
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
    } catch (const std::system_error&) {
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
