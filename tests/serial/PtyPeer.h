// Test helpers for the serial channel on POSIX: a pseudo-terminal whose master side plays the camera,
// and an owner on the headless loop that records every notification.
#pragma once

#include "serial/SerialPort.h"
#include "tests/serial/ChannelCapture.h"

#include <pty.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The far end of a port: the test writes what the camera sends and reads what the port wrote.
class PtyPeer {
public:
    PtyPeer() {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
            m_name = name;
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
            ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
            ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        }
    }
    ~PtyPeer() {
        Unplug();
        CloseSlave();
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool IsOpen() const { return m_master >= 0; }
    const char* Path() const { return m_name.c_str(); }
    int SlaveFd() const { return m_slave; }

    // The test's own descriptor of the port side; kept open unless a test needs the hang-up signals.
    void CloseSlave() {
        if (m_slave >= 0) ::close(m_slave);
        m_slave = -1;
    }
    // The device goes away: the port side sees a hang-up.
    void Unplug() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }

    bool Write(const std::vector<BYTE>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd p{m_master, POLLOUT, 0};
                if (::poll(&p, 1, 5000) <= 0) return false;
            }
        }
        return true;
    }

    // Reads what has arrived, waiting up to waitMs for the first byte and then until the line is quiet.
    std::vector<BYTE> ReadSome(int waitMs) {
        std::vector<BYTE> out;
        int wait = waitMs;
        for (;;) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) return out;
            BYTE buf[4096];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0) return out;
            out.insert(out.end(), buf, buf + n);
            wait = 20;
        }
    }

    // Reads until exactly count bytes have arrived or waitMs passed.
    std::vector<BYTE> ReadExactly(std::size_t count, int waitMs) {
        std::vector<BYTE> out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (out.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) break;
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            BYTE buf[4096];
            const ssize_t n = ::read(m_master, buf, std::min(sizeof buf, count - out.size()));
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

    int MasterFd() const { return m_master; }

    // Bytes the port side has not read yet.
    int PendingAtPort() const {
        int n = 0;
        return ::ioctl(m_slave, FIONREAD, &n) == 0 ? n : -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};

// A camera-side stream that never pauses: writes a counting pattern to the master as fast as the pty
// accepts it, from a thread of its own, until destroyed.
class PtyStream {
public:
    explicit PtyStream(PtyPeer& peer) : m_fd(peer.MasterFd()), m_thread([this] { Run(); }) {}
    ~PtyStream() {
        m_stop.store(true);
        m_thread.join();
    }
    PtyStream(const PtyStream&) = delete;
    PtyStream& operator=(const PtyStream&) = delete;
    long Written() const { return m_written.load(); }

private:
    void Run() {
        BYTE chunk[256];
        while (!m_stop.load()) {
            for (std::size_t i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<BYTE>(m_written.load() + long(i));
            const ssize_t n = ::write(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                m_written.fetch_add(n);
            } else {
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 5);
            }
        }
    }
    const int m_fd;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_written{0};
    std::thread m_thread;
};

struct Notice {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Notice& o) const { return message == o.message && wParam == o.wParam && lParam == o.lParam; }
};

// The port's owner: a window on the headless loop of the test's thread.
class RecordingOwner : public CapturingOwner {
public:
    explicit RecordingOwner(ChannelCapture* capture) : CapturingOwner(capture) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        notices.push_back({message, wParam, lParam});
        if (message == WM_PORT_RXCHAR) {
            bytes.push_back(static_cast<BYTE>(wParam));
        }
        if (onNotice) onNotice(message, wParam, lParam);
        return 0;
    }
    void ByteBatchDone(std::size_t, std::size_t) override { ++handOffs; }
    std::vector<Notice> notices;
    std::vector<BYTE> bytes;
    int handOffs = 0;  // the monitor thread's hand-offs of received bytes
    std::function<void(UINT, WPARAM, LPARAM)> onNotice;
};
