// CManualEvent on POSIX: a non-blocking pipe that holds one byte while the event is set.
#include "platform/ManualEvent.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool MakePipe(int fds[2]) {
    if (::pipe(fds) != 0) return false;
    // Both ends must be non-blocking: Reset reads until the pipe is empty, and a blocking read
    // would then hang with m_lock held.
    for (int i = 0; i < 2; ++i) {
        const int flags = ::fcntl(fds[i], F_GETFL);
        if (flags < 0 || ::fcntl(fds[i], F_SETFL, flags | O_NONBLOCK) != 0 ||
            ::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
    }
    return true;
}
}  // namespace

CManualEvent::CManualEvent() {
    int fds[2];
    if (MakePipe(fds)) {
        m_readFd = fds[0];
        m_writeFd = fds[1];
    }
}

CManualEvent::~CManualEvent() {
    if (m_readFd >= 0) ::close(m_readFd);
    if (m_writeFd >= 0) ::close(m_writeFd);
}

void CManualEvent::Set() {
    std::lock_guard<std::mutex> hold(m_lock);
    // A repeated Set writes nothing, so the pipe never holds more than one byte; without a pipe
    // the event stays unset.
    if (m_set || m_writeFd < 0) return;
    const char one = 1;
    ssize_t n;
    do {
        n = ::write(m_writeFd, &one, 1);
    } while (n < 0 && errno == EINTR);
    // The flag follows the byte: after a failed write it stays false, and the next Set tries
    // again.
    m_set = n == 1;
}

void CManualEvent::Reset() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_set) return;
    char drain[8];
    // The first pass takes the byte; the next finds the pipe empty, returns -1 and ends the loop.
    while (::read(m_readFd, drain, sizeof drain) > 0) {
    }
    m_set = false;
}

bool CManualEvent::IsSet() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_set;
}
