// posix_openpt for the pair; poll on the master for every wait, so no read or write blocks for good.
#include "tests/support/PtyPair.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int WRITE_ROOM_WAIT_MS = 5000;

int MsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<long long>(0, left.count()));
}

}  // namespace

CPtyPair::CPtyPair(const Options& options) {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | (options.nonBlockingMaster ? O_NONBLOCK : 0));
    if (m_master < 0) return;
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);  // not every system takes O_CLOEXEC here
    const char* name = ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0 ? ::ptsname(m_master) : nullptr;
    if (name == nullptr) {
        CloseMaster();
        return;
    }
    m_slavePath = name;
    if (!options.rawSlave && !options.holdSlave) return;
    m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave >= 0 && options.rawSlave) {
        termios t{};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
    }
    if (!options.holdSlave) CloseSlave();
}

CPtyPair::~CPtyPair() {
    CloseMaster();
    CloseSlave();
}

void CPtyPair::CloseSlave() {
    if (m_slave >= 0) ::close(m_slave);
    m_slave = -1;
}

void CPtyPair::CloseMaster() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
}

bool CPtyPair::Write(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_master, data + done, size - done);
        if (n > 0) {
            done += std::size_t(n);
        } else {
            pollfd p{m_master, POLLOUT, 0};
            if (::poll(&p, 1, WRITE_ROOM_WAIT_MS) <= 0 || (p.revents & (POLLERR | POLLNVAL))) return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> CPtyPair::ReadSome(int waitMs, int quietMs) {
    std::vector<std::uint8_t> out;
    for (int wait = waitMs;; wait = quietMs) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) return out;
        std::uint8_t buf[4096];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) return out;
        out.insert(out.end(), buf, buf + n);
    }
}

std::vector<std::uint8_t> CPtyPair::ReadExactly(std::size_t count, int waitMs) {
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (out.size() < count) {
        const int left = MsLeft(deadline);
        if (left <= 0) break;
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) break;
        std::uint8_t buf[4096];
        const ssize_t n = ::read(m_master, buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

int CPtyPair::PendingAtSlave() const {
    int n = 0;
    return ::ioctl(m_slave, FIONREAD, &n) == 0 ? n : -1;
}

bool CPtyPair::SlaveHeld() const {
    pollfd p{m_master, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

void CPtyPair::SetWindowSize(unsigned short rows, unsigned short columns) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = columns;
    ::ioctl(m_master, TIOCSWINSZ, &ws);
}
