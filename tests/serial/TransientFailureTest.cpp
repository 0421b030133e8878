// The channel after a single failed read or write on a port that still works: the failure is
// reported, nothing queued is lost, and the port goes on; a failure on a port that no longer answers,
// or a second one in a row (no wait or operation that worked between them), gives the device up
// (IsDeviceLost, the box shown again on request).
//
// The faults are staged by this test program's own read() and write(): they fail the next call on the
// port's device (the pty's port side, not the test's descriptors) once with the given errno, and
// pass everything else to the system.
#include "serial/SerialPort.h"

#include "tests/serial/ChannelCapture.h"
#include "tests/serial/PtyPeer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {
std::atomic<dev_t> g_faultDevice{0};
std::atomic<int> g_readFaults{0};   // how many of the next reads on the device fail
std::atomic<int> g_writeFaults{0};  // how many of the next writes on the device fail
std::atomic<int> g_faultErrno{EIO};
std::atomic<int> g_spareFd{-1};  // the test's own descriptor of the port side: never faulted

bool OnFaultDevice(int fd) {
    if (g_faultDevice.load() == 0 || fd == g_spareFd.load()) return false;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == g_faultDevice.load();
}

bool TakeFault(std::atomic<int>& faults) {
    int n = faults.load();
    while (n > 0) {
        if (faults.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}
}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    if (g_readFaults.load() > 0 && OnFaultDevice(fd) && TakeFault(g_readFaults)) {
        errno = g_faultErrno.load();
        return -1;
    }
    return static_cast<ssize_t>(::syscall(SYS_read, fd, buffer, count));
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    if (g_writeFaults.load() > 0 && OnFaultDevice(fd) && TakeFault(g_writeFaults)) {
        errno = g_faultErrno.load();
        return -1;
    }
    return static_cast<ssize_t>(::syscall(SYS_write, fd, buffer, count));
}

namespace {

constexpr int kGenerousMs = 10000;

class TransientFailure : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.IsOpen());
        struct stat st {};
        ASSERT_EQ(0, ::fstat(peer.SlaveFd(), &st));
        g_spareFd.store(peer.SlaveFd());
        g_faultDevice.store(st.st_rdev);
        port.SetDeviceName(peer.Path());
        ASSERT_TRUE(port.OpenPort(&owner, 6, 38400, 'N', 8, 1, EV_RXCHAR, 1024));
        ASSERT_TRUE(port.StartMonitor());
        port.SendText("s");  // back through the port once the thread is past its start-up purge
        ASSERT_EQ(1u, peer.ReadExactly(1, kGenerousMs).size());
    }
    void TearDown() override {
        g_readFaults.store(0);
        g_writeFaults.store(0);
        g_faultDevice.store(0);
    }
    bool PumpUntil(const std::function<bool()>& done) {
        return owner.RunUntil(done, kGenerousMs) == CHeadlessWindow::RUN_DONE;
    }
    // A send goes out whole: the port still writes.
    bool SendGoesOut(const char* text) {
        port.SendText(text);
        const std::size_t n = std::strlen(text);
        return peer.ReadExactly(n, kGenerousMs) == std::vector<BYTE>(text, text + n);
    }

    ChannelCapture capture;
    RecordingOwner owner{&capture};
    PtyPeer peer;
    CSerialPort port;
};

TEST_F(TransientFailure, AFailedReadInTheMiddleOfAStreamIsReportedAndNothingQueuedIsLost) {
    std::vector<BYTE> first(3000), second(3000);
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<BYTE>(i);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<BYTE>(i * 3 + 1);
    ASSERT_TRUE(peer.Write(first));
    ASSERT_TRUE(PumpUntil([&] { return owner.bytes.size() >= first.size(); }));
    g_readFaults.store(1);
    ASSERT_TRUE(peer.Write(second));  // the read of these fails once; they stay queued
    std::vector<BYTE> all = first;
    all.insert(all.end(), second.begin(), second.end());
    ASSERT_TRUE(PumpUntil([&] { return owner.bytes.size() >= all.size(); })) << owner.bytes.size();
    EXPECT_TRUE(all == owner.bytes);
    EXPECT_EQ(
        std::vector<std::string>{"WARNING:  read() Failed with the following error: \nInput/output error\nPort: 6\n"},
        capture.Boxes());
    EXPECT_FALSE(port.IsDeviceLost());
    EXPECT_TRUE(SendGoesOut("on"));
}

TEST_F(TransientFailure, AFailedWriteIsReportedAndTheNextSendIsWritten) {
    g_writeFaults.store(1);
    g_faultErrno.store(EINVAL);
    port.SendText("lost");
    ASSERT_TRUE(PumpUntil([&] { return capture.BoxCount() >= 1; }));
    g_faultErrno.store(EIO);
    EXPECT_EQ(
        std::vector<std::string>{"WARNING:  write() Failed with the following error: \nInvalid argument\nPort: 6\n"},
        capture.Boxes());
    EXPECT_FALSE(port.IsDeviceLost());
    EXPECT_TRUE(SendGoesOut("next"));
    ASSERT_TRUE(peer.Write({0x42}));
    EXPECT_TRUE(PumpUntil([&] { return owner.bytes == std::vector<BYTE>{0x42}; }));
}

TEST_F(TransientFailure, TwoFailuresInARowGiveTheDeviceUpAndItsBoxCanBeShownAgain) {
    g_readFaults.store(2);
    ASSERT_TRUE(peer.Write({0x01}));
    ASSERT_TRUE(PumpUntil([&] { return port.IsDeviceLost(); }));
    EXPECT_EQ(2u, capture.BoxCount());
    port.SendText("dropped");
    EXPECT_TRUE(peer.ReadSome(200).empty()) << "the sends to a lost device are dropped";

    capture.Clear();
    port.ShowDeviceLostError();
    EXPECT_EQ(
        std::vector<std::string>{"WARNING:  read() Failed with the following error: \nInput/output error\nPort: 6\n"},
        capture.Boxes());
    EXPECT_EQ(static_cast<unsigned long>(EIO), capture.Failures()[0].code);

    // Until the next OpenPort, which gives a working channel again.
    PtyPeer other;
    port.SetDeviceName(other.Path());
    g_faultDevice.store(0);
    ASSERT_TRUE(port.OpenPort(&owner, 6, 38400, 'N', 8, 1, EV_RXCHAR, 1024));
    EXPECT_FALSE(port.IsDeviceLost());
    capture.Clear();
    port.ShowDeviceLostError();
    EXPECT_EQ(0u, capture.BoxCount());
}

// The fault: only a read or write that worked ended a run of failures, so a failed write, a quiet
// spell and then one failed read (or write) gave the device up as "twice in a row". The wait that
// ran until the bytes (or the send) came worked, and ends the run.
TEST_F(TransientFailure, TwoTransientErrorsWithAQuietSpellBetweenThemAreNotInARow) {
    struct Case {
        const char* what;
        bool secondIsRead;
    };
    for (const Case c :
         {Case{"a failed write, then a failed read", true}, Case{"a failed write, then another failed write", false}}) {
        capture.Clear();
        owner.bytes.clear();
        g_faultErrno.store(EINVAL);
        g_writeFaults.store(1);
        port.SendText("lost");
        ASSERT_TRUE(PumpUntil([&] { return capture.BoxCount() >= 1; })) << c.what;
        owner.RunUntil([] { return false; }, 100);  // the quiet spell: the thread waits on the line
        if (c.secondIsRead) {
            g_faultErrno.store(EIO);
            g_readFaults.store(1);
            ASSERT_TRUE(peer.Write({0x42}));
            ASSERT_TRUE(PumpUntil([&] { return owner.bytes == std::vector<BYTE>{0x42}; })) << c.what;
        } else {
            g_writeFaults.store(1);
            port.SendText("lost too");
            ASSERT_TRUE(PumpUntil([&] { return capture.BoxCount() >= 2; })) << c.what;
        }
        g_faultErrno.store(EIO);
        EXPECT_EQ(2u, capture.BoxCount()) << c.what;
        EXPECT_FALSE(port.IsDeviceLost()) << c.what;
        EXPECT_TRUE(SendGoesOut("on")) << c.what;
    }
}

TEST_F(TransientFailure, AFailureOnAPortThatNoLongerAnswersGivesItUpAtOnce) {
    peer.CloseSlave();
    g_spareFd.store(-1);
    peer.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return port.IsDeviceLost(); }));
    owner.RunUntil([] { return false; }, 200);
    EXPECT_EQ(1u, capture.BoxCount());
}

}  // namespace
