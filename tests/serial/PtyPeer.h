// Test helpers for the serial channel on POSIX: a pseudo-terminal whose master side plays the camera,
// and an owner on the headless loop that records every notification.
#pragma once

#include "serial/SerialPort.h"
#include "tests/serial/ChannelCapture.h"
#include "tests/support/PtyPair.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// The far end of a port: the test writes what the camera sends and reads what the port wrote. The
// test holds the port side open too, unless a test needs the hang-up signals (CloseSlave).
class PtyPeer : public CPtyPair {
public:
    PtyPeer() : CPtyPair(PeerOptions()) {}

    const char* Path() const { return SlavePath().c_str(); }
    int MasterFd() const { return Master(); }
    // The device goes away: the port side sees a hang-up.
    void Unplug() { CloseMaster(); }
    // Bytes the port side has not read yet.
    int PendingAtPort() const { return PendingAtSlave(); }

private:
    static Options PeerOptions() {
        Options o;
        o.nonBlockingMaster = true;
        o.holdSlave = true;
        return o;
    }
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
