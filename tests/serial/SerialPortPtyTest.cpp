// CSerialPort over real pseudo-terminals: configuration, delivery of every byte, the send slot, stop,
// reopen, failure boxes, a device that goes away, and many open/close cycles.
#include "serial/SerialPort.h"

#include "tests/serial/ChannelCapture.h"
#include "tests/serial/PtyPeer.h"
#include "tests/platform/WaitFor.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <termios.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

std::vector<BYTE> Bytes(const char* text) { return std::vector<BYTE>(text, text + std::strlen(text)); }

constexpr UINT kPort = 3;
constexpr UINT kBaud = 38400;
constexpr UINT kBuffer = 1024;
constexpr int kGenerousMs = 10000;  // a limit that only a hang reaches
constexpr const char* kSync = "\x01";
#ifdef NDEBUG
constexpr bool kTraceOn = false;
#else
constexpr bool kTraceOn = true;
#endif

int CountEntries(const char* dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') ++n;
        }
        ::closedir(d);
    }
    return n;
}

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class SerialPortPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer.IsOpen()); }

    BOOL Open(CSerialPort& p, PtyPeer& pty, UINT portnr = kPort, UINT baud = kBaud, DWORD mask = EV_RXCHAR,
              UINT buffer = kBuffer) {
        p.SetDeviceName(pty.Path());
        return p.OpenPort(&owner, portnr, baud, 'N', 8, 1, mask, buffer);
    }
    void OpenAndMonitor(UINT buffer = kBuffer, DWORD mask = EV_RXCHAR) {
        ASSERT_TRUE(Open(port, peer, kPort, kBaud, mask, buffer));
        ASSERT_TRUE(port.StartMonitor());
        ASSERT_TRUE(SyncWithMonitor(port, peer));
    }
    // The thread purges the port when it starts; a byte written back through it shows it is past that.
    static bool SyncWithMonitor(CSerialPort& p, PtyPeer& pty) {
        p.SendText(kSync);
        return pty.ReadExactly(1, kGenerousMs) == Bytes(kSync);
    }
    bool PumpUntil(const std::function<bool()>& done) {
        return owner.RunUntil(done, kGenerousMs) == CHeadlessWindow::RUN_DONE;
    }
    bool StopAndWait(CSerialPort& p) {
        p.SignalStop();
        return PumpUntil([&] { return !p.IsMonitorRunning(); });
    }
    // Writes a frame and pumps until the owner has every byte of it.
    bool RoundTrip(const std::vector<BYTE>& frame) {
        const std::size_t before = owner.bytes.size();
        return peer.Write(frame) && PumpUntil([&] { return owner.bytes.size() >= before + frame.size(); });
    }

    ChannelCapture capture;
    RecordingOwner owner{&capture};
    PtyPeer peer;
    CSerialPort port;
};

struct LineCase {
    UINT baud;
    speed_t speed;
};

class SerialPortLine : public SerialPortPty, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SerialPortLine, OpenSetsRaw8N1AtTheChosenSpeedAndTheDcbReadsBack) {
    ASSERT_TRUE(Open(port, peer, kPort, GetParam().baud));
    termios tio{};
    ASSERT_EQ(0, ::tcgetattr(peer.SlaveFd(), &tio));
    EXPECT_EQ(GetParam().speed, ::cfgetospeed(&tio));
    EXPECT_EQ(GetParam().speed, ::cfgetispeed(&tio));
    EXPECT_EQ(static_cast<tcflag_t>(CS8), tio.c_cflag & CSIZE);
    EXPECT_EQ(0u, tio.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_EQ(static_cast<tcflag_t>(CLOCAL | CREAD), tio.c_cflag & (CLOCAL | CREAD));
    EXPECT_EQ(0u, tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_EQ(0u, tio.c_oflag & OPOST);
    EXPECT_EQ(0u, tio.c_iflag & (ICRNL | IXON | ISTRIP | INLCR));

    const DCB dcb = port.GetPortDcb();
    EXPECT_EQ(GetParam().baud, dcb.BaudRate);
    EXPECT_EQ(8, dcb.ByteSize);
    EXPECT_EQ(NOPARITY, dcb.Parity);
    EXPECT_EQ(ONESTOPBIT, dcb.StopBits);
    EXPECT_EQ('q', dcb.EvtChar);
    EXPECT_EQ(RTS_CONTROL_ENABLE, dcb.fRtsControl);
    EXPECT_EQ(EV_RXCHAR, port.GetPortEventMask());
    EXPECT_EQ(kBuffer, port.GetSendBufferSize());
    EXPECT_EQ(0u, capture.BoxCount()) << "a pty has no modem lines; that is no failure";
    if (kTraceOn) {
        EXPECT_EQ(1, capture.TraceCount(
                         "Initialisation for communicationport 3 completed.\nUse Startmonitor to communicate.\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(DialogRates, SerialPortLine,
                         ::testing::Values(LineCase{9600, B9600}, LineCase{19200, B19200}, LineCase{38400, B38400},
                                           LineCase{57600, B57600}, LineCase{115200, B115200}));

TEST_F(SerialPortPty, EveryByteIsDeliveredOnceInOrderWithTheByteAndThePortNumber) {
    OpenAndMonitor();
    std::vector<BYTE> all;
    for (int round = 0; round < 4; ++round) {
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<BYTE>(round % 2 ? 255 - b : b));
    }
    ASSERT_TRUE(RoundTrip(all));
    EXPECT_EQ(all, owner.bytes);
    for (const Notice& n : owner.notices) {
        EXPECT_EQ(WM_PORT_RXCHAR, n.message);
        EXPECT_EQ(static_cast<LPARAM>(kPort), n.lParam);
    }
    EXPECT_EQ(all.size(), owner.notices.size());
}

TEST_F(SerialPortPty, AFloodAcrossManyReadBuffersArrivesOnceAndInOrderWithEveryByteValue) {
    OpenAndMonitor();
    std::vector<BYTE> flood(10 * 4096 + 17);
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<BYTE>(i * 7 + 3);  // 0x00 at i = 109
    std::thread writer([&] { peer.Write(flood); });
    const bool all = PumpUntil([&] { return owner.bytes.size() >= flood.size(); });
    writer.join();
    ASSERT_TRUE(all) << owner.bytes.size() << " of " << flood.size();
    EXPECT_TRUE(flood == owner.bytes);
    for (const Notice& n : owner.notices) ASSERT_EQ(static_cast<LPARAM>(kPort), n.lParam);
    EXPECT_EQ(0u, capture.BoxCount());
}

TEST_F(SerialPortPty, BytesAfterAHandlerThatStoppedThePortAreDropped) {
    OpenAndMonitor();
    owner.onNotice = [&](UINT, WPARAM wParam, LPARAM) {
        if (wParam == 0x03) port.SignalStop();
    };
    // One burst: the thread takes it in one read, so the stop comes in the middle of a batch.
    ASSERT_TRUE(peer.Write({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    ASSERT_TRUE(PumpUntil([&] { return !port.IsMonitorRunning(); }));
    EXPECT_EQ((std::vector<BYTE>{0x01, 0x02, 0x03}), owner.bytes);
}

TEST_F(SerialPortPty, AHandlerThatSendsGetsItsFrameWrittenAfterTheReadPass) {
    OpenAndMonitor();
    const std::vector<BYTE> reply{0x56, 0x01, 0x11, 0x00};
    owner.onNotice = [&](UINT message, WPARAM w, LPARAM) {
        if (message == WM_PORT_RXCHAR && w == 0x11) port.SendBytes(reply.data(), static_cast<int>(reply.size()));
    };
    // The send is written after the read pass, and its purge discards what came after: the trigger is
    // the frame's last byte.
    ASSERT_TRUE(RoundTrip({0x76, 0x00, 0x11}));
    EXPECT_EQ(reply, peer.ReadExactly(reply.size(), kGenerousMs));
}

TEST_F(SerialPortPty, TwoSendsBeforeAWriteGiveOnlyTheSecond) {
    OpenAndMonitor();
    // The first send wakes the thread, which is held between its wake and the write; the second
    // lands in the same slot meanwhile.
    ASSERT_TRUE(port.SuspendMonitor());
    port.SendText("first");
    ASSERT_TRUE(WaitFor([&] { return port.IsMonitorHalted() != FALSE; }));
    port.SendText("2nd");
    ASSERT_TRUE(port.ResumeMonitor());
    EXPECT_EQ(Bytes("2nd"), peer.ReadExactly(3, kGenerousMs));
    EXPECT_TRUE(peer.ReadSome(100).empty());
}

TEST_F(SerialPortPty, AZeroByteSendPurgesUnreadInputAndWritesNothing) {
    OpenAndMonitor();
    ASSERT_TRUE(port.SuspendMonitor());
    port.SendBytes(nullptr, 0);  // wakes the thread, which halts before the write
    ASSERT_TRUE(WaitFor([&] { return port.IsMonitorHalted() != FALSE; }));
    ASSERT_TRUE(peer.Write(Bytes("junk")));
    ASSERT_TRUE(WaitFor([&] { return peer.PendingAtPort() >= 4; }));
    ASSERT_TRUE(port.ResumeMonitor());

    port.SendText("OK");
    EXPECT_EQ(Bytes("OK"), peer.ReadExactly(2, kGenerousMs));
    ASSERT_TRUE(RoundTrip({0x01}));
    EXPECT_EQ(std::vector<BYTE>{0x01}, owner.bytes) << "the purge before the empty write discarded the input";
}

// Bytes the line delivered but the thread had not read when it starts or when a write begins (a
// late reply landing as the next query goes out): discarded by default, kept and delivered in order
// for an owner that keeps its input. Each is queued while the thread is held at that point.
TEST_F(SerialPortPty, InputQueuedAtTheStartOrAtAWriteIsDiscardedUnlessTheOwnerKeepsIt) {
    const std::vector<BYTE> late = Bytes("late");
    const std::vector<BYTE> after{0x01};
    for (const bool atStart : {true, false}) {
        for (const BOOL keep : {FALSE, TRUE}) {
            const std::string name = std::string(atStart ? "at the start" : "at a write") + (keep ? ", kept" : "");
            PtyPeer line;
            ASSERT_TRUE(line.IsOpen());
            CSerialPort p;
            p.SetKeepInputAtWrite(keep);
            ASSERT_TRUE(Open(p, line)) << name;
            owner.bytes.clear();
            if (atStart) {
                ASSERT_TRUE(line.Write(late));
                ASSERT_TRUE(WaitFor([&] { return line.PendingAtPort() >= int(late.size()); })) << name;
                ASSERT_TRUE(p.StartMonitor());
                ASSERT_TRUE(SyncWithMonitor(p, line)) << name;
            } else {
                ASSERT_TRUE(p.StartMonitor());
                ASSERT_TRUE(SyncWithMonitor(p, line)) << name;
                ASSERT_TRUE(p.SuspendMonitor());
                p.SendText("query");  // wakes the thread, which halts before the write
                ASSERT_TRUE(WaitFor([&] { return p.IsMonitorHalted() != FALSE; })) << name;
                ASSERT_TRUE(line.Write(late));
                ASSERT_TRUE(WaitFor([&] { return line.PendingAtPort() >= int(late.size()); })) << name;
                ASSERT_TRUE(p.ResumeMonitor());
                EXPECT_EQ(Bytes("query"), line.ReadExactly(5, kGenerousMs)) << name;
            }
            // A byte written after it all marks the end of what the owner can be given.
            ASSERT_TRUE(line.Write(after));
            ASSERT_TRUE(PumpUntil([&] { return !owner.bytes.empty() && owner.bytes.back() == after[0]; })) << name;
            std::vector<BYTE> expected = keep ? late : std::vector<BYTE>{};
            expected.insert(expected.end(), after.begin(), after.end());
            EXPECT_EQ(expected, owner.bytes) << name;
            ASSERT_TRUE(StopAndWait(p)) << name;
        }
    }
}

// What an owner that paces its own sends asks the channel: a send is pending until the thread has
// written it, and received bytes are unread while the system or the thread holds them (the thread
// is held here, as a loaded machine may hold it).
TEST_F(SerialPortPty, ASendIsPendingUntilWrittenAndInputUnreadUntilHandedOver) {
    port.SetKeepInputAtWrite(TRUE);  // the reply queued before the write reaches the owner
    OpenAndMonitor();
    EXPECT_FALSE(port.IsSendPending());
    EXPECT_FALSE(port.HasUnreadInput());
    ASSERT_TRUE(port.SuspendMonitor());
    port.SendText("query");
    EXPECT_TRUE(port.IsSendPending());
    ASSERT_TRUE(WaitFor([&] { return port.IsMonitorHalted() != FALSE; }));
    const std::vector<BYTE> reply = Bytes("reply");
    ASSERT_TRUE(peer.Write(reply));
    ASSERT_TRUE(WaitFor([&] { return peer.PendingAtPort() >= int(reply.size()); }));
    EXPECT_TRUE(port.IsSendPending()) << "a held thread has written nothing";
    EXPECT_TRUE(port.HasUnreadInput()) << "the system holds the reply";
    ASSERT_TRUE(port.ResumeMonitor());
    EXPECT_EQ(Bytes("query"), peer.ReadExactly(5, kGenerousMs));
    EXPECT_TRUE(WaitFor([&] { return !port.IsSendPending(); }));
    ASSERT_TRUE(PumpUntil([&] { return owner.bytes.size() >= reply.size(); }));
    EXPECT_FALSE(port.HasUnreadInput());
    ASSERT_TRUE(StopAndWait(port));
}

TEST_F(SerialPortPty, ABlockLongerThanTheSendBufferIsCutToItsSize) {
    OpenAndMonitor(16);
    std::vector<BYTE> block(40);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>('a' + i % 26);
    port.SendBytes(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(std::vector<BYTE>(block.begin(), block.begin() + 16), peer.ReadExactly(16, kGenerousMs));
    port.SendText("Z");
    EXPECT_EQ(Bytes("Z"), peer.ReadExactly(1, kGenerousMs)) << "nothing past the cut went out";
    EXPECT_TRUE(peer.ReadSome(100).empty());
}

TEST_F(SerialPortPty, StopWhileIdleEndsTheThreadWithExitCode100AndZeroesTheHandle) {
    OpenAndMonitor();
    EXPECT_EQ(STILL_ACTIVE, port.GetMonitorExitCode());
    EXPECT_NE(HANDLE(0), port.GetPortHandle());
    ASSERT_TRUE(StopAndWait(port));
    EXPECT_EQ(MONITOR_EXIT_CODE, port.GetMonitorExitCode());
    EXPECT_EQ(HANDLE(0), port.GetPortHandle());
    // The port is released: the device can be opened exclusively again.
    CSerialPort again;
    EXPECT_TRUE(Open(again, peer));
}

TEST_F(SerialPortPty, AStopEndsTheThreadWithin100MsWhileAStreamNeverPauses) {
    // Regression: the read pass drained the queue without looking at the stop, so a line that never
    // went quiet kept the thread reading for ever. Every case: stop from outside, from a handler, and
    // by the destructor.
    for (int round = 0; round < 3; ++round) {
        PtyPeer line;
        ASSERT_TRUE(line.IsOpen());
        auto p = std::make_unique<CSerialPort>();
        ASSERT_TRUE(Open(*p, line));
        ASSERT_TRUE(p->StartMonitor());
        owner.bytes.clear();
        owner.onNotice = nullptr;
        if (round == 1)
            owner.onNotice = [&](UINT, WPARAM, LPARAM) {
                if (owner.bytes.size() == 5000) p->SignalStop();
            };
        PtyStream stream(line);
        ASSERT_TRUE(PumpUntil([&] { return owner.bytes.size() >= 5000; })) << "round " << round;
        const auto t0 = std::chrono::steady_clock::now();
        if (round == 0) p->SignalStop();
        if (round == 2) {
            p.reset();
        } else {
            ASSERT_TRUE(PumpUntil([&] { return !p->IsMonitorRunning(); })) << "round " << round;
            EXPECT_EQ(MONITOR_EXIT_CODE, p->GetMonitorExitCode());
            EXPECT_EQ(HANDLE(0), p->GetPortHandle());
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(ms, 100.0) << "round " << round;
        // The thread left in the middle of the stream (bytes still come and stay unread), and every
        // byte up to the stop came in order.
        EXPECT_TRUE(WaitFor([&] { return line.PendingAtPort() > 0; })) << "round " << round;
        for (std::size_t i = 0; i < owner.bytes.size(); ++i)
            ASSERT_EQ(static_cast<BYTE>(i), owner.bytes[i]) << "round " << round << " byte " << i;
    }
}

// Receive gathering (see MonitorThread.cpp). A pause outlasts the test's own limits where a pause
// must not come, so that one shows as a failure rather than as a slow run.
constexpr UINT kLongPauseMs = 60000;

TEST_F(SerialPortPty, WithGatheringAPacedTrickleArrivesWholeAndInOrderInFewerHandOffsThanWrites) {
    port.SetReceiveGathering(30);
    OpenAndMonitor();
    constexpr int kWrites = 60;
    constexpr int kEach = 12;
    std::vector<BYTE> all;
    for (int i = 0; i < kWrites * kEach; ++i) all.push_back(static_cast<BYTE>(i * 5));  // 0x00 among them
    std::thread device([&] {
        for (int w = 0; w < kWrites; ++w) {
            peer.Write(std::vector<BYTE>(all.begin() + w * kEach, all.begin() + (w + 1) * kEach));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const bool whole = PumpUntil([&] { return owner.bytes.size() >= all.size(); });
    device.join();
    ASSERT_TRUE(whole) << owner.bytes.size() << " of " << all.size();
    EXPECT_EQ(all, owner.bytes);
    // Each pause holds several writes (about 30 here); without the gathering each write is a hand-off.
    EXPECT_LE(owner.handOffs * 3, kWrites) << owner.handOffs << " hand-offs";
}

TEST_F(SerialPortPty, WithGatheringAPassBeyondATrickleNeverPauses) {
    // A flood's passes bring more than a trickle, and none of them may pause: a pause would hold the
    // next chunk beyond the limit. Each chunk is queued whole while the thread is held after its
    // wake, so that each pass takes one chunk and then finds the port empty.
    port.SetReceiveGathering(kLongPauseMs);
    OpenAndMonitor();
    constexpr std::size_t kChunk = 3000;
    std::vector<BYTE> all;
    for (int c = 0; c < 4; ++c) {
        const std::vector<BYTE> chunk(kChunk, static_cast<BYTE>(0x40 + c));
        // Time for the thread to end the pass before and wait again: a chunk that the pass before
        // takes in part is cut into two passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(port.SuspendMonitor());
        ASSERT_TRUE(peer.Write(chunk));
        const bool held =
            WaitFor([&] { return port.IsMonitorHalted() != FALSE && peer.PendingAtPort() >= int(kChunk); });
        ASSERT_TRUE(port.ResumeMonitor());
        ASSERT_TRUE(held) << "chunk " << c << " (a pause after the chunk before?)";
        all.insert(all.end(), chunk.begin(), chunk.end());
        ASSERT_TRUE(PumpUntil([&] { return owner.bytes.size() >= all.size(); }))
            << "chunk " << c << ": " << owner.bytes.size() << " of " << all.size();
    }
    EXPECT_EQ(all, owner.bytes);
    EXPECT_EQ(4, owner.handOffs);
}

TEST_F(SerialPortPty, APauseOfTheGatheringEndsAtOnceForASendAfterTheBytesBeforeItAndForTheStop) {
    port.SetReceiveGathering(kLongPauseMs);
    OpenAndMonitor();
    ASSERT_TRUE(RoundTrip({0x21}));  // a trickle: the thread pauses after it
    ASSERT_TRUE(WaitFor([&] { return port.IsGatheringReceive() != FALSE; }));
    ASSERT_TRUE(peer.Write({0x22}));
    ASSERT_TRUE(WaitFor([&] { return peer.PendingAtPort() >= 1; }));
    // The send goes out at once, and the byte that waited in the port is delivered, not purged by it.
    port.SendText("now");
    EXPECT_EQ(Bytes("now"), peer.ReadExactly(3, kGenerousMs));
    ASSERT_TRUE(PumpUntil([&] { return owner.bytes.size() >= 2; }));
    EXPECT_EQ((std::vector<BYTE>{0x21, 0x22}), owner.bytes);

    ASSERT_TRUE(RoundTrip({0x23}));
    ASSERT_TRUE(WaitFor([&] { return port.IsGatheringReceive() != FALSE; }));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(StopAndWait(port));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 100.0);
    EXPECT_EQ(MONITOR_EXIT_CODE, port.GetMonitorExitCode());
}

TEST_F(SerialPortPty, AnOwnerThatEndsTheGatheringHoldsTheBytesOfThePauseOnceItHasEnded) {
    port.SetReceiveGathering(200);
    OpenAndMonitor();
    ASSERT_TRUE(RoundTrip({0x31}));
    ASSERT_TRUE(WaitFor([&] { return port.IsGatheringReceive() != FALSE; }));
    ASSERT_TRUE(peer.Write({0x32, 0x33}));
    ASSERT_TRUE(WaitFor([&] { return peer.PendingAtPort() >= 2; }));
    port.SetReceiveGathering(0);
    ASSERT_TRUE(PumpUntil([&] { return !port.IsGatheringReceive(); }));
    // Handed over by now: what the loop still holds is queued, nothing is left in the port.
    EXPECT_EQ(0, peer.PendingAtPort());
    const std::int64_t by = owner.NowMs();
    ASSERT_TRUE(PumpUntil([&] { return !owner.BytesQueuedBy(by); }));
    EXPECT_EQ((std::vector<BYTE>{0x31, 0x32, 0x33}), owner.bytes);
}

TEST_F(SerialPortPty, TheCloseRestoresTheTerminalSettingsFoundAtOpen) {
    // A cooked line at 9600 with echo, as a terminal leaves it; the port makes it raw at 38400.
    termios before{};
    ASSERT_EQ(0, ::tcgetattr(peer.SlaveFd(), &before));
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= ICRNL;
    before.c_oflag |= OPOST;
    ::cfsetispeed(&before, B9600);
    ::cfsetospeed(&before, B9600);
    ASSERT_EQ(0, ::tcsetattr(peer.SlaveFd(), TCSANOW, &before));
    ASSERT_EQ(0, ::tcgetattr(peer.SlaveFd(), &before));
    for (int way = 0; way < 3; ++way) {  // closed by a stop, by the next open, by the destructor
        auto p = std::make_unique<CSerialPort>();
        ASSERT_TRUE(Open(*p, peer));
        termios during{};
        ASSERT_EQ(0, ::tcgetattr(peer.SlaveFd(), &during));
        ASSERT_EQ(0u, during.c_lflag & ICANON);
        ASSERT_TRUE(p->StartMonitor());
        if (way == 0) {
            ASSERT_TRUE(StopAndWait(*p));
        } else if (way == 1) {
            PtyPeer other;
            ASSERT_TRUE(Open(*p, other));
        }
        p.reset();
        termios after{};
        ASSERT_EQ(0, ::tcgetattr(peer.SlaveFd(), &after));
        EXPECT_EQ(before.c_iflag, after.c_iflag) << "way " << way;
        EXPECT_EQ(before.c_oflag, after.c_oflag) << "way " << way;
        EXPECT_EQ(before.c_cflag, after.c_cflag) << "way " << way;
        EXPECT_EQ(before.c_lflag, after.c_lflag) << "way " << way;
        EXPECT_EQ(::cfgetospeed(&before), ::cfgetospeed(&after)) << "way " << way;
    }
}

TEST_F(SerialPortPty, StopAndSendSignalledTogetherTheStopWinsAndNothingIsWritten) {
    OpenAndMonitor();
    // Both are set while the thread is held between its wake and its read.
    ASSERT_TRUE(port.SuspendMonitor());
    ASSERT_TRUE(peer.Write({0x11}));
    ASSERT_TRUE(WaitFor([&] { return port.IsMonitorHalted() != FALSE; }));
    port.SendText("never");
    port.SignalStop();
    ASSERT_TRUE(port.ResumeMonitor());
    ASSERT_TRUE(PumpUntil([&] { return !port.IsMonitorRunning(); }));
    EXPECT_TRUE(owner.bytes.empty()) << "the stop goes before the read";
    EXPECT_EQ(MONITOR_EXIT_CODE, port.GetMonitorExitCode());
    EXPECT_TRUE(peer.ReadSome(100).empty());
}

TEST_F(SerialPortPty, OpenWhileMonitoringStopsTheThreadFirstAndReallocatesTheBuffer) {
    OpenAndMonitor();
    ASSERT_TRUE(RoundTrip({0x01}));
    PtyPeer second;
    ASSERT_TRUE(Open(port, second, 5, kBaud, EV_RXCHAR, 8));
    EXPECT_FALSE(port.IsMonitorRunning());
    EXPECT_EQ(MONITOR_EXIT_CODE, port.GetMonitorExitCode());
    if (kTraceOn) {
        EXPECT_EQ(1, capture.TraceCount("Thread ended\n"));
    }
    EXPECT_EQ(8u, port.GetSendBufferSize());

    ASSERT_TRUE(port.StartMonitor());
    ASSERT_TRUE(SyncWithMonitor(port, second));
    const std::vector<BYTE> block(20, 0x33);
    port.SendBytes(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(std::vector<BYTE>(8, 0x33), second.ReadExactly(8, kGenerousMs));
    owner.notices.clear();
    ASSERT_TRUE(second.Write({0x44}));
    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }));
    EXPECT_EQ((Notice{WM_PORT_RXCHAR, 0x44, 5}), owner.notices[0]);
}

TEST_F(SerialPortPty, AStopDropsTheBytesTheOwnerHasNotHandledAndNoneComesAfterTheNextOpen) {
    // Regression: OpenPort and the destructor waited for the thread while the thread waited for them
    // (a notification, or the owner's last batches of its session). The owner does not pump: the
    // received byte waits in its queue when the stop comes.
    OpenAndMonitor();
    ASSERT_TRUE(peer.Write({0x5A}));
    ASSERT_TRUE(WaitFor([&] { return owner.PendingSentMessages() > 0; }));
    // The thread sees the stop and comes to its end while the owner does nothing; the next open
    // finds it there.
    port.SignalStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PtyPeer second;
    ASSERT_TRUE(Open(port, second));
    ASSERT_TRUE(port.StartMonitor());
    ASSERT_TRUE(SyncWithMonitor(port, second));
    ASSERT_TRUE(second.Write({0x01}));
    ASSERT_TRUE(PumpUntil([&] { return !owner.bytes.empty(); }));
    EXPECT_EQ(std::vector<BYTE>{0x01}, owner.bytes) << "only the new session's byte";

    auto scoped = std::make_unique<CSerialPort>();
    ASSERT_TRUE(Open(*scoped, peer));
    ASSERT_TRUE(scoped->StartMonitor());
    ASSERT_TRUE(SyncWithMonitor(*scoped, peer));
    ASSERT_TRUE(peer.Write({0x5B}));
    ASSERT_TRUE(WaitFor([&] { return owner.PendingSentMessages() > 0; }));
    scoped.reset();
    EXPECT_EQ(0u, owner.PendingSentMessages());
    ASSERT_TRUE(second.Write({0x02}));
    ASSERT_TRUE(PumpUntil([&] { return owner.bytes.size() >= 2; }));
    EXPECT_EQ((std::vector<BYTE>{0x01, 0x02}), owner.bytes);
}

TEST_F(SerialPortPty, AnAbsentPortFailsWithoutABoxAndTheNextOpenOfAnotherPortWorks) {
    port.SetDeviceName("/nonexistent/zarvik-port");
    EXPECT_FALSE(port.OpenPort(&owner, 7, kBaud, 'N', 8, 1, EV_RXCHAR, kBuffer));
    EXPECT_EQ(INVALID_HANDLE_VALUE, port.GetPortHandle());
    EXPECT_EQ("open()", port.GetOpenFailure().step);
    EXPECT_EQ(static_cast<unsigned long>(ENOENT), port.GetOpenFailure().code);
    EXPECT_EQ("No such file or directory", port.GetOpenFailure().text);
    EXPECT_FALSE(port.StartMonitor()) << "nothing to monitor";
    EXPECT_FALSE(port.IsMonitorRunning());
    EXPECT_EQ(0u, capture.BoxCount());
    OpenAndMonitor();
    ASSERT_TRUE(RoundTrip({0x99}));
    ASSERT_TRUE(StopAndWait(port));
    EXPECT_FALSE(port.StartMonitor()) << "the stop closed the port; only a new OpenPort opens it";
}

TEST_F(SerialPortPty, APortInUseByAnotherOpenIsRefused) {
    ASSERT_TRUE(Open(port, peer));
    CSerialPort other;
    EXPECT_FALSE(Open(other, peer));
    EXPECT_EQ("flock()", other.GetOpenFailure().step);
    EXPECT_EQ(static_cast<unsigned long>(EWOULDBLOCK), other.GetOpenFailure().code);
    EXPECT_TRUE(port.GetOpenFailure().step.empty()) << "a clean open has no failure";
}

TEST(SerialPortLifecycle, DestroyingANeverOpenedObjectClosesNothingAndLogsThreadEnded) {
    ChannelCapture capture;
    { CSerialPort never; }
    EXPECT_EQ(0u, capture.BoxCount());
    if (kTraceOn) {
        EXPECT_EQ(std::vector<std::string>{"Thread ended\n"}, capture.Trace());
    }
}

TEST_F(SerialPortPty, EveryWakeOnThePortSendsEachLineNotificationOfTheMaskAfterTheReadPass) {
    OpenAndMonitor(kBuffer, EV_RXCHAR | EV_CTS | EV_BREAK | EV_ERR | EV_RING | EV_RXFLAG | EV_DSR);
    ASSERT_TRUE(peer.Write({0x07}));
    ASSERT_TRUE(PumpUntil([&] { return owner.notices.size() >= 6; }));
    const std::vector<Notice> expected{{WM_PORT_RXCHAR, 0x07, 3}, {WM_PORT_CTS, 0, 3},  {WM_PORT_BREAK, 0, 3},
                                       {WM_PORT_ERR, 0, 3},       {WM_PORT_RING, 0, 3}, {WM_PORT_RXFLAG, 0, 3}};
    EXPECT_EQ(expected, owner.notices);
}

struct ConfigFailureCase {
    const char* device;
    UINT baud;
    char parity;
    const char* text;
};

class SerialPortConfigFailure : public SerialPortPty, public ::testing::WithParamInterface<ConfigFailureCase> {};

TEST_P(SerialPortConfigFailure, TheFirstFailingStepIsNamedInOneBoxAndTheOpenStillSucceeds) {
    const ConfigFailureCase& c = GetParam();
    port.SetDeviceName(c.device[0] != '\0' ? c.device : peer.Path());
    EXPECT_TRUE(port.OpenPort(&owner, 4, c.baud, c.parity, 8, 1, EV_RXCHAR, kBuffer));
    EXPECT_EQ(std::vector<std::string>{c.text}, capture.Boxes());
    EXPECT_EQ(std::vector<std::string>{"Application Error"}, capture.Captions());
    EXPECT_NE(HANDLE(0), port.GetPortHandle());
    // The same failure is the open's answer, as a value with the system's own code.
    EXPECT_EQ(capture.Failures()[0].step, port.GetOpenFailure().step);
    EXPECT_EQ(capture.Failures()[0].code, port.GetOpenFailure().code);
    EXPECT_NE(0u, port.GetOpenFailure().code);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SerialPortConfigFailure,
    ::testing::Values(
        ConfigFailureCase{
            "/dev/null", kBaud, 'N',
            "WARNING:  tcgetattr() Failed with the following error: \nInappropriate ioctl for device\nPort: 4\n"},
        ConfigFailureCase{"", kBaud, 'X',
                          "WARNING:  tcsetattr() Failed with the following error: \nInvalid argument\nPort: 4\n"},
        ConfigFailureCase{"", 12345, 'N',
                          "WARNING:  cfsetspeed() Failed with the following error: \nInvalid argument\nPort: 4\n"}));

TEST_F(SerialPortPty, AFailureBoxTextIsCutAt200BytesWithItsZero) {
    ASSERT_TRUE(Open(port, peer));
    const std::string longName(300, 'n');
    port.ShowPortError(longName.c_str());
    ASSERT_EQ(1u, capture.BoxCount());
    const std::string text = capture.Boxes()[0];
    EXPECT_EQ(199u, text.size());
    EXPECT_EQ(0u, text.rfind("WARNING:  nnnn", 0));
}

TEST_F(SerialPortPty, ADeviceThatGoesAwayIsReportedOnceThenTheProcessIdlesAndReopenWorks) {
    OpenAndMonitor();
    peer.CloseSlave();
    ASSERT_TRUE(RoundTrip({0x01, 0x02, 0x03}));
    ASSERT_TRUE(peer.Write(std::vector<BYTE>(64, 0x55)));
    peer.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return capture.BoxCount() >= 1; }));
    port.SendText("after");  // a send to the gone device is dropped without another box

    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpuSeconds();
    owner.RunUntil([] { return false; }, 1000);  // serve the owner for a second, as a host would
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    EXPECT_LT(cpu, 0.2 * wall) << "cpu " << cpu << " s over " << wall << " s";

    const std::vector<std::string> boxes = capture.Boxes();
    ASSERT_EQ(1u, boxes.size()) << ::testing::PrintToString(boxes);
    EXPECT_EQ("WARNING:  read() Failed with the following error: \nInput/output error\nPort: 3\n", boxes[0]);
    EXPECT_TRUE(port.IsDeviceLost());
    EXPECT_TRUE(port.IsMonitorRunning());

    ASSERT_TRUE(StopAndWait(port));
    PtyPeer back;
    ASSERT_TRUE(Open(port, back));
    ASSERT_TRUE(port.StartMonitor());
    ASSERT_TRUE(SyncWithMonitor(port, back));
    const std::size_t before = owner.bytes.size();
    ASSERT_TRUE(back.Write({0x66}));
    ASSERT_TRUE(PumpUntil([&] { return owner.bytes.size() == before + 1; }));
    port.SendText("hi");
    EXPECT_EQ(Bytes("hi"), back.ReadExactly(2, kGenerousMs));
    EXPECT_EQ(1u, capture.BoxCount()) << ::testing::PrintToString(capture.Boxes());
}

TEST_F(SerialPortPty, AThousandOpenCloseCyclesWithTrafficLeakNoDescriptorsOrThreads) {
    const int fds0 = CountEntries("/proc/self/fd");
    const int tasks0 = CountEntries("/proc/self/task");
    auto cyclePort = std::make_unique<CSerialPort>();
    for (int cycle = 0; cycle < 1000; ++cycle) {
        if (cycle % 100 == 99) cyclePort = std::make_unique<CSerialPort>();  // the destructor's path too
        ASSERT_TRUE(Open(*cyclePort, peer))
            << "cycle " << cycle << " " << peer.Path() << ": " << ::testing::PrintToString(capture.Boxes());
        ASSERT_TRUE(cyclePort->StartMonitor());
        const BYTE frame[4] = {0x56, static_cast<BYTE>(cycle), 0x11, 0x00};
        cyclePort->SendBytes(frame, 4);
        // The frame comes out after the thread's start-up purge, so the reply cannot be purged by it.
        ASSERT_EQ(4u, peer.ReadExactly(4, kGenerousMs).size()) << "cycle " << cycle;
        const std::size_t before = owner.bytes.size();
        ASSERT_TRUE(peer.Write({static_cast<BYTE>(cycle), 0x76}));
        ASSERT_TRUE(PumpUntil([&] { return owner.bytes.size() >= before + 1; })) << "cycle " << cycle;
        // Half the cycles stop explicitly; the others leave it to the next open (or the destructor).
        if (cycle % 2 == 0) {
            ASSERT_TRUE(StopAndWait(*cyclePort)) << "cycle " << cycle;
        }
    }
    cyclePort.reset();
    peer.ReadSome(0);
    EXPECT_EQ(fds0, CountEntries("/proc/self/fd"));
    EXPECT_EQ(tasks0, CountEntries("/proc/self/task"));
}

}  // namespace
