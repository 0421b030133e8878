// The Windows build of CSerialPort under Wine: the channel on COM2 (and COM12), the camera on the remote
// end of a null modem (COM3, COM5) driven with plain Win32 calls.
#include "serial/SerialPort.h"

#include "platform/HeadlessLoop.h"
#include "tests/serial/ChannelCapture.h"
#include "tests/platform/WaitFor.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr UINT kBaud = 38400;
constexpr UINT kBuffer = 1024;
constexpr int kGenerousMs = 20000;  // a limit that only a hang reaches
constexpr const char* kSync = "\x01";

std::vector<BYTE> Bytes(const char* text) { return std::vector<BYTE>(text, text + std::strlen(text)); }

// Ends the null modem of COM<number> (see with-pty-port.sh): its devices go away.
bool PullThePlug(int number) {
    const char* dir = std::getenv("ZARVIK_NULL_MODEM_DIR");
    if (dir == nullptr) return false;
    std::string path = std::string("Z:") + dir + "/unplug-" + std::to_string(number);
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// The camera's side of the null modem: a plain synchronous Win32 port.
class CameraPort {
public:
    explicit CameraPort(int number) {
        char name[32];
        std::snprintf(name, sizeof name, "\\\\.\\COM%d", number);
        m_handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE) return;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        GetCommState(m_handle, &dcb);
        BuildCommDCBA("baud=38400 parity=N data=8 stop=1", &dcb);
        SetCommState(m_handle, &dcb);
        SetReadWait(200);
    }
    ~CameraPort() { Close(); }
    CameraPort(const CameraPort&) = delete;
    CameraPort& operator=(const CameraPort&) = delete;

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    void Close() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }
    bool Write(const std::vector<BYTE>& bytes) {
        DWORD written = 0;
        return WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }
    // Up to count bytes, waiting at most waitMs in all.
    std::vector<BYTE> Read(std::size_t count, int waitMs) {
        std::vector<BYTE> out;
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMs);
        while (out.size() < count && GetTickCount64() < deadline) {
            BYTE buf[512];
            DWORD got = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buf, count - out.size()));
            if (!ReadFile(m_handle, buf, want, &got, nullptr)) break;
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

private:
    void SetReadWait(DWORD ms) {
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = ms;  // return as soon as something arrived, else after ms
        t.WriteTotalTimeoutConstant = 2000;
        SetCommTimeouts(m_handle, &t);
    }
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

struct Notice {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class RecordingOwner : public CapturingOwner {
public:
    explicit RecordingOwner(ChannelCapture* capture) : CapturingOwner(capture) {}
    // With synchronous set, bytes cross as they do into a window: the monitor thread waits in each
    // byte's send until its handler has returned (the loop's own hand-off does not wait).
    std::size_t SendByteMessages(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam,
                                 bool (*stopped)(void*), void* context) override {
        if (synchronous) return CMessageTarget::SendByteMessages(message, bytes, count, lParam, stopped, context);
        return CapturingOwner::SendByteMessages(message, bytes, count, lParam, stopped, context);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        notices.push_back({message, wParam, lParam});
        if (message == WM_PORT_RXCHAR) bytes.push_back(static_cast<BYTE>(wParam));
        if (onNotice) onNotice(message, wParam, lParam);
        return 0;
    }
    std::vector<Notice> notices;
    std::vector<BYTE> bytes;
    std::function<void(UINT, WPARAM, LPARAM)> onNotice;
    bool synchronous = false;  // set before the port is opened
};

class SerialPortWine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(camera.IsOpen()) << "COM3 (the null modem's remote end) does not open"; }

    bool PumpUntil(const std::function<bool()>& done) {
        return owner.RunUntil(done, kGenerousMs) == CHeadlessWindow::RUN_DONE;
    }
    void OpenAndMonitor(CSerialPort& p, CameraPort& cam, UINT portnr = 2, UINT buffer = kBuffer) {
        ASSERT_TRUE(p.OpenPort(&owner, portnr, kBaud, 'N', 8, 1, EV_RXCHAR, buffer));
        ASSERT_TRUE(p.StartMonitor());
        // The thread purges the port as it starts; a byte written back shows it is past that.
        p.SendText(kSync);
        ASSERT_EQ(Bytes(kSync), cam.Read(1, kGenerousMs));
    }
    bool StopAndWait(CSerialPort& p) {
        p.SignalStop();
        return PumpUntil([&] { return !p.IsMonitorRunning(); });
    }
    bool RoundTrip(CameraPort& cam, const std::vector<BYTE>& frame) {
        const std::size_t before = owner.bytes.size();
        return cam.Write(frame) && PumpUntil([&] { return owner.bytes.size() >= before + frame.size(); });
    }

    ChannelCapture capture;
    RecordingOwner owner{&capture};
    CameraPort camera{3};
    CSerialPort port;
};

TEST_F(SerialPortWine, OpenConfiguresTheLineAndTheDcbReadsBack) {
    ASSERT_TRUE(port.OpenPort(&owner, 2, 57600, 'N', 8, 1, EV_RXCHAR, kBuffer));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port.GetPortHandle(), &dcb));
    EXPECT_EQ(57600u, dcb.BaudRate);
    EXPECT_EQ(8, dcb.ByteSize);
    EXPECT_EQ(NOPARITY, dcb.Parity);
    EXPECT_EQ(ONESTOPBIT, dcb.StopBits);
    EXPECT_EQ(static_cast<DWORD>(RTS_CONTROL_ENABLE), dcb.fRtsControl);
    EXPECT_EQ('q', port.GetPortDcb().EvtChar);
    EXPECT_EQ(0u, capture.BoxCount());
}

TEST_F(SerialPortWine, EveryByteIsDeliveredOnceInOrderAndTheWaitDoesNotSpin) {
    OpenAndMonitor(port, camera);
    std::vector<BYTE> all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<BYTE>(b));
    ASSERT_TRUE(RoundTrip(camera, all));
    EXPECT_EQ(all, owner.bytes);
    for (const Notice& n : owner.notices) {
        EXPECT_EQ(WM_PORT_RXCHAR, n.message);
        EXPECT_EQ(2, n.lParam);
    }

    // Idle with the port open: the thread sleeps in its wait (a re-armed pending wait would spin).
    FILETIME created, exited, kernel0, user0, kernel1, user1;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel0, &user0);
    const ULONGLONG wall0 = GetTickCount64();
    owner.RunUntil([] { return false; }, 1000);
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel1, &user1);
    auto ticks = [](const FILETIME& f) { return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    const double cpu = static_cast<double>(ticks(kernel1) - ticks(kernel0) + ticks(user1) - ticks(user0)) / 1e7;
    const double wall = static_cast<double>(GetTickCount64() - wall0) / 1e3;
    EXPECT_LT(cpu, 0.3 * wall) << "cpu " << cpu << " s over " << wall << " s";
    EXPECT_EQ(0u, capture.BoxCount());
}

TEST_F(SerialPortWine, AFloodAcrossManyReadBuffersArrivesOnceAndInOrderAndAStopEndsItAtOnce) {
    OpenAndMonitor(port, camera);
    std::vector<BYTE> flood(3 * 4096 + 17);
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<BYTE>(i * 7 + 3);  // 0x00 at i = 109
    ASSERT_TRUE(RoundTrip(camera, flood));
    EXPECT_TRUE(flood == owner.bytes);
    EXPECT_EQ(0u, capture.BoxCount());

    // A handler that stops the port in the middle of a burst: the bytes after it are dropped and the
    // thread ends, although the burst is still queued.
    owner.bytes.clear();
    owner.onNotice = [&](UINT, WPARAM, LPARAM) {
        if (owner.bytes.size() == 100) port.SignalStop();
    };
    ASSERT_TRUE(camera.Write(std::vector<BYTE>(4000, 0x5A)));
    ASSERT_TRUE(PumpUntil([&] { return !port.IsMonitorRunning(); }));
    EXPECT_EQ(100u, owner.bytes.size());
    EXPECT_EQ(MONITOR_EXIT_CODE, port.GetMonitorExitCode());
}

TEST_F(SerialPortWine, SendsUseTheOneSlotAreCutToTheBufferAndAHandlerMaySend) {
    // The thread waits in the byte's send while the handler sends twice: the second send replaces
    // the first in the slot before the thread can write it.
    owner.synchronous = true;
    OpenAndMonitor(port, camera, 2, 16);
    owner.onNotice = [&](UINT, WPARAM w, LPARAM) {
        if (w != 0x11) return;
        port.SendText("first");
        port.SendText("2nd");
    };
    ASSERT_TRUE(RoundTrip(camera, {0x76, 0x11}));
    EXPECT_EQ(Bytes("2nd"), camera.Read(3, kGenerousMs));
    EXPECT_TRUE(camera.Read(16, 200).empty());

    std::vector<BYTE> block(40, 0x33);
    port.SendBytes(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(std::vector<BYTE>(16, 0x33), camera.Read(16, kGenerousMs));
    EXPECT_TRUE(camera.Read(40, 200).empty()) << "nothing past the cut went out";

    port.SendBytes(nullptr, 0);
    EXPECT_TRUE(camera.Read(8, 300).empty());
    port.SendText("Z");
    EXPECT_EQ(Bytes("Z"), camera.Read(1, kGenerousMs));
    EXPECT_TRUE(camera.Read(8, 200).empty());
}

TEST_F(SerialPortWine, StopEndsTheThreadWithExitCode100AndTheStopBeatsAQueuedSend) {
    OpenAndMonitor(port, camera);
    ASSERT_TRUE(StopAndWait(port));
    EXPECT_EQ(MONITOR_EXIT_CODE, port.GetMonitorExitCode());
    EXPECT_EQ(HANDLE(0), port.GetPortHandle());

    // A handler sends, then stops: both are set before the thread, waiting in the byte's send, goes on.
    owner.synchronous = true;
    OpenAndMonitor(port, camera);
    owner.onNotice = [&](UINT, WPARAM w, LPARAM) {
        if (w != 0x11) return;
        port.SendText("never");
        port.SignalStop();
    };
    ASSERT_TRUE(camera.Write({0x11}));
    ASSERT_TRUE(PumpUntil([&] { return !port.IsMonitorRunning(); }));
    EXPECT_EQ(std::vector<BYTE>{0x11}, owner.bytes);
    EXPECT_EQ(MONITOR_EXIT_CODE, port.GetMonitorExitCode());
    EXPECT_TRUE(camera.Read(8, 300).empty());
}

TEST_F(SerialPortWine, OpenWhileMonitoringStopsTheThreadAndAnAbsentPortFailsWithoutABox) {
    OpenAndMonitor(port, camera);
    ASSERT_TRUE(camera.Write({0x5A}));
    // The owner does not pump: the byte waits in its queue while OpenPort stops the thread, and is
    // dropped with the session it belongs to.
    ASSERT_TRUE(WaitFor([&] { return owner.PendingSentMessages() > 0; }));
    EXPECT_FALSE(port.OpenPort(&owner, 7, kBaud, 'N', 8, 1, EV_RXCHAR, kBuffer));
    EXPECT_TRUE(owner.bytes.empty());
    EXPECT_EQ(0u, owner.PendingSentMessages());
    EXPECT_EQ(INVALID_HANDLE_VALUE, port.GetPortHandle());
    EXPECT_EQ(0u, capture.BoxCount());
    OpenAndMonitor(port, camera);
    ASSERT_TRUE(RoundTrip(camera, {0x01, 0x00, 0x02}));
}

TEST_F(SerialPortWine, RepeatedOpenAndCloseWithTrafficLeaksNoHandles) {
    auto cycle = [&](CSerialPort& p, int n) {
        OpenAndMonitor(p, camera);
        ASSERT_TRUE(RoundTrip(camera, {static_cast<BYTE>(n), 0x76})) << "cycle " << n;
        if (n % 2 == 0) {
            ASSERT_TRUE(StopAndWait(p)) << "cycle " << n;  // else the next open stops it
        }
    };
    cycle(port, -1);  // the first open creates the events; count from there
    DWORD handles0 = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles0);
    for (int n = 0; n < 100; ++n) {
        cycle(port, n);
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(StopAndWait(port));
    EXPECT_EQ(MONITOR_EXIT_CODE, port.GetMonitorExitCode());
    DWORD handles1 = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles1);
    EXPECT_LE(handles1, handles0 + 1) << "before " << handles0 << ", after " << handles1;
}

// Last: the null modem COM12-COM5 is gone afterwards.
TEST_F(SerialPortWine, Com12OpensAndADeviceThatGoesAwayIsReportedOnceThenReopenWorks) {
    CameraPort remote(5);
    ASSERT_TRUE(remote.IsOpen());
    CSerialPort com12;
    OpenAndMonitor(com12, remote, 12);
    ASSERT_TRUE(RoundTrip(remote, {0x12, 0x34}));
    EXPECT_EQ(12, owner.notices.back().lParam);

    ASSERT_TRUE(PullThePlug(12));  // the null modem ends: COM12's device is gone
    // Wine's wait on a pty does not end when the device goes; the next write finds it gone.
    ASSERT_TRUE(PumpUntil([&] {
        com12.SendText("after");
        return capture.BoxCount() >= 1;
    }));
    com12.SendText("again");
    owner.RunUntil([] { return false; }, 500);
    ASSERT_EQ(1u, capture.BoxCount());
    EXPECT_NE(std::string::npos, capture.Boxes()[0].find("Port: 12\n"));
    ASSERT_TRUE(StopAndWait(com12));

    OpenAndMonitor(com12, camera, 2);  // another device: the object works on
    ASSERT_TRUE(RoundTrip(camera, {0x77}));
}

}  // namespace
