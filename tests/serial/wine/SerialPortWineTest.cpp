// The Windows build of CSerialPort under Wine: the channel on COM2 (and COM12), the camera on the remote
// end of a null modem (COM3, COM5) driven with plain Win32 calls.
#include "serial/SerialPort.h"

#include "platform/HeadlessLoop.h"
#include "platform/TextCodec.h"
#include "serial/SerialTexts.h"
#include "tests/serial/ChannelCapture.h"
#include "tests/platform/WaitFor.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// ---- The documented driver, imitated where Wine differs ----
// Wine ignores a DCB's fAbortOnError, and it cannot cancel a pending comm-event wait at all
// (CancelIoEx: ERROR_NOT_FOUND; only setting the mask, or closing, ends it, and then at once); a
// Windows driver aborts on line errors where the flag is set, and may complete a cancelled wait late. The channel's
// calls to these kernel32 functions go through this program's import table, which the imitation patches: on the port
// under test (and only there) a line error fails every read and write until ClearCommError, and a cancelled wait
// completes late (writing its record and event word and signalling its event then). Everything else goes to the system.
namespace driver {

// The import of `function` from kernel32 in this program: replaced by `replacement`; the original.
void* PatchImport(const char* function, void* replacement) {
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name != 0; ++imp) {
        if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), "kernel32.dll") != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD old = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
            void* original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return original;
        }
    }
    return nullptr;
}

constexpr DWORD kLateCancelMs = 1500;  // later than any bound a close might have set itself
constexpr ULONG_PTR STATUS_PENDING_CODE = 0x103;
constexpr ULONG_PTR STATUS_CANCELLED_CODE = 0xC0000120;

std::atomic<HANDLE> g_port{nullptr};        // the port under test
std::atomic<bool> g_lineError{false};       // abort on error: a line error not yet cleared
std::atomic<bool> g_lateCancel{false};      // the port's comm-event waits complete late when cancelled
std::atomic<DWORD> g_failNextWrite{0};      // the port's next write fails with this code (0: none)
std::atomic<bool> g_waitEndsAtOnce{false};  // every comm-event wait completes at once (queue empty)
std::atomic<int> g_waitsAtOnce{0};
std::atomic<int> g_violations{0};  // a record reused or freed before its wait had ended
std::atomic<int> g_waitsArmed{0};
std::atomic<ULONGLONG> g_completedAt{0};  // when the last late cancel completed
std::mutex g_lock;
OVERLAPPED* g_pending = nullptr;  // the wait not yet completed (under g_lock)
DWORD* g_pendingWord = nullptr;
std::vector<std::thread> g_completions;

using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using ReadFileFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using ClearCommErrorFn = BOOL(WINAPI*)(HANDLE, LPDWORD, LPCOMSTAT);
using WaitCommEventFn = BOOL(WINAPI*)(HANDLE, LPDWORD, LPOVERLAPPED);
using CancelIoExFn = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED);
using CancelIoFn = BOOL(WINAPI*)(HANDLE);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);
WriteFileFn g_writeFile;
ReadFileFn g_readFile;
ClearCommErrorFn g_clearCommError;
WaitCommEventFn g_waitCommEvent;
CancelIoExFn g_cancelIoEx;
CancelIoFn g_cancelIo;
CloseHandleFn g_closeHandle;

bool Aborts(HANDLE h) { return h == g_port.load() && g_lineError.load(); }

BOOL WINAPI WriteFileHook(HANDLE h, LPCVOID data, DWORD n, LPDWORD done, LPOVERLAPPED ov) {
    if (h == g_port.load()) {
        if (const DWORD code = g_failNextWrite.exchange(0)) {
            SetLastError(code);
            return FALSE;
        }
    }
    if (Aborts(h)) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    return g_writeFile(h, data, n, done, ov);
}
BOOL WINAPI ReadFileHook(HANDLE h, LPVOID data, DWORD n, LPDWORD done, LPOVERLAPPED ov) {
    if (Aborts(h)) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    return g_readFile(h, data, n, done, ov);
}
BOOL WINAPI ClearCommErrorHook(HANDLE h, LPDWORD errors, LPCOMSTAT status) {
    const bool hadError = h == g_port.load() && g_lineError.exchange(false);
    const BOOL ok = g_clearCommError(h, errors, status);
    if (ok && hadError && errors) *errors |= CE_FRAME;
    return ok;
}
BOOL WINAPI WaitCommEventHook(HANDLE h, LPDWORD word, LPOVERLAPPED ov) {
    if (h == g_port.load() && g_waitEndsAtOnce.load()) {
        *word = EV_RXCHAR;  // an event that was there already; nothing is queued
        ++g_waitsAtOnce;
        return TRUE;
    }
    if (h != g_port.load() || !g_lateCancel.load() || ov == nullptr) return g_waitCommEvent(h, word, ov);
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_pending != nullptr) ++g_violations;  // armed again before the last one ended
    g_pending = ov;
    g_pendingWord = word;
    ov->Internal = STATUS_PENDING_CODE;
    ResetEvent(ov->hEvent);
    ++g_waitsArmed;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;  // pending until cancelled: the line's events are not watched meanwhile
}
// The cancel is taken; the wait ends later, on the driver's own time.
void CompleteLate() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_pending == nullptr) return;
    OVERLAPPED* ov = g_pending;
    DWORD* word = g_pendingWord;
    g_completions.emplace_back([ov, word] {
        Sleep(kLateCancelMs);
        std::lock_guard<std::mutex> inner(g_lock);
        *word = 0;
        ov->InternalHigh = 0;
        ov->Internal = STATUS_CANCELLED_CODE;
        g_pending = nullptr;
        g_completedAt.store(GetTickCount64());
        SetEvent(ov->hEvent);
    });
}
// The port's imitated wait is pending (and, given a record, it is that record's).
bool OwnsPendingWait(HANDLE h, const OVERLAPPED* ov = nullptr) {
    std::lock_guard<std::mutex> hold(g_lock);
    return h == g_port.load() && g_pending != nullptr && (ov == nullptr || ov == g_pending);
}
BOOL WINAPI CancelIoExHook(HANDLE h, LPOVERLAPPED ov) {
    if (!OwnsPendingWait(h, ov)) return g_cancelIoEx(h, ov);
    CompleteLate();
    return TRUE;
}
BOOL WINAPI CancelIoHook(HANDLE h) {
    if (!OwnsPendingWait(h)) return g_cancelIo(h);
    CompleteLate();
    return TRUE;
}
BOOL WINAPI CloseHandleHook(HANDLE h) {
    if (OwnsPendingWait(h)) ++g_violations;  // the port and its wait's record go now
    return g_closeHandle(h);
}

template <typename Fn>
void Patch(const char* name, Fn* original, Fn hook) {
    *original = reinterpret_cast<Fn>(PatchImport(name, reinterpret_cast<void*>(hook)));
}

// Once, for the whole program: with g_port unset every hook passes straight through. The channel
// cancels with CancelIoEx (or, in older builds, CancelIo): whichever it imports is imitated.
bool Install() {
    static const bool installed = [] {
        Patch("WriteFile", &g_writeFile, &WriteFileHook);
        Patch("ReadFile", &g_readFile, &ReadFileHook);
        Patch("ClearCommError", &g_clearCommError, &ClearCommErrorHook);
        Patch("WaitCommEvent", &g_waitCommEvent, &WaitCommEventHook);
        Patch("CancelIoEx", &g_cancelIoEx, &CancelIoExHook);
        Patch("CancelIo", &g_cancelIo, &CancelIoHook);
        Patch("CloseHandle", &g_closeHandle, &CloseHandleHook);
        return g_writeFile && g_readFile && g_clearCommError && g_waitCommEvent && (g_cancelIoEx || g_cancelIo) &&
               g_closeHandle;
    }();
    return installed;
}

// Ends the imitation: the late completions are awaited, nothing is pending afterwards.
void Reset() {
    g_lateCancel.store(false);
    g_lineError.store(false);
    std::vector<std::thread> completions;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        completions.swap(g_completions);
    }
    for (std::thread& t : completions) t.join();
    g_port.store(nullptr);
    g_failNextWrite.store(0);
    g_waitEndsAtOnce.store(false);
    g_violations.store(0);
    g_waitsArmed.store(0);
}

}  // namespace driver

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
    std::size_t HandOverBytes(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam, bool (*stopped)(void*),
                              void* context) override {
        if (synchronous) return CMessageTarget::HandOverBytes(message, bytes, count, lParam, stopped, context);
        return CapturingOwner::HandOverBytes(message, bytes, count, lParam, stopped, context);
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

// The fault: after a cancel the close and the re-arming waited at most 1 s for the wait to end; a
// driver that completes later writes into a record that is armed again or freed by then.
TEST_F(SerialPortWine, ACancelledWaitIsFinishedBeforeItsRecordIsReusedOrFreed) {
    ASSERT_TRUE(driver::Install()) << "the imports to imitate the driver were not found";
    OpenAndMonitor(port, camera);
    driver::g_port.store(port.GetPortHandle());
    driver::g_lateCancel.store(true);
    // The wait pending now is the system's; once it ends, every wait is the imitated driver's.
    ASSERT_TRUE(RoundTrip(camera, {0x01}));
    ASSERT_TRUE(PumpUntil([] { return driver::g_waitsArmed.load() >= 1; }));

    // Bytes the pending wait does not report: the channel's queue check disarms it to read them.
    ASSERT_TRUE(RoundTrip(camera, {0x02, 0x03}));
    EXPECT_NE(0u, driver::g_completedAt.load()) << "the wait was not cancelled";
    ASSERT_TRUE(PumpUntil([] { return driver::g_waitsArmed.load() >= 2; }));
    EXPECT_EQ(0, driver::g_violations.load()) << "re-armed before the cancelled wait had ended";

    // The stop closes the port: its wait is cancelled and awaited before the port and record go.
    ASSERT_TRUE(StopAndWait(port));
    const ULONGLONG ended = GetTickCount64();
    EXPECT_EQ(0, driver::g_violations.load()) << "closed before the cancelled wait had ended";
    EXPECT_LE(driver::g_completedAt.load(), ended);
    EXPECT_EQ(0u, capture.BoxCount());
    EXPECT_EQ((std::vector<BYTE>{0x01, 0x02, 0x03}), owner.bytes);
    driver::Reset();
}

// The fault: the DCB keeps the fAbortOnError a driver saved; where it is set, a line error (noise as
// a camera powers up) fails every read and write until ClearCommError, and two failed writes gave
// the device up. Wine ignores the flag (it never aborts), so the imitated driver does the aborting.
TEST_F(SerialPortWine, LineErrorsWithAbortOnErrorNeverFailAWriteOrARead) {
    ASSERT_TRUE(driver::Install()) << "the imports to imitate the driver were not found";
    OpenAndMonitor(port, camera);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port.GetPortHandle(), &dcb));
    dcb.fAbortOnError = TRUE;
    ASSERT_TRUE(SetCommState(port.GetPortHandle(), &dcb));
    DCB readBack{};
    readBack.DCBlength = sizeof readBack;
    GetCommState(port.GetPortHandle(), &readBack);
    RecordProperty("wine_keeps_fAbortOnError", readBack.fAbortOnError ? "yes" : "no");
    driver::g_port.store(port.GetPortHandle());

    for (const char* frame : {"one", "two", "three"}) {  // a line error before each write
        driver::g_lineError.store(true);
        port.SendText(frame);
        EXPECT_EQ(Bytes(frame), camera.Read(std::strlen(frame), kGenerousMs)) << frame;
    }
    driver::g_lineError.store(true);
    ASSERT_TRUE(RoundTrip(camera, {0x76, 0x00}));
    EXPECT_EQ((std::vector<BYTE>{0x76, 0x00}), owner.bytes);
    EXPECT_EQ(0u, capture.BoxCount()) << (capture.BoxCount() ? capture.Boxes()[0] : std::string());
    EXPECT_FALSE(port.IsDeviceLost());
    driver::Reset();
}

// A wait that ends at once with nothing queued is armed again at once, as the channel's loop has it;
// without a look at the stop between two such waits, a port whose waits keep ending at once (Wine on a
// pty without its modem lines: some 400 a second) would keep the thread from its stop for ever.
TEST_F(SerialPortWine, WaitsThatEndAtOnceWithNothingQueuedDoNotKeepTheThreadFromItsStop) {
    ASSERT_TRUE(driver::Install()) << "the imports to imitate the driver were not found";
    OpenAndMonitor(port, camera);
    driver::g_port.store(port.GetPortHandle());
    driver::g_waitEndsAtOnce.store(true);
    ASSERT_TRUE(RoundTrip(camera, {0x01}));  // the pending wait ends; from now on every wait ends at once
    ASSERT_TRUE(PumpUntil([] { return driver::g_waitsAtOnce.load() >= 100; }));
    EXPECT_TRUE(StopAndWait(port));
    EXPECT_EQ(MONITOR_EXIT_CODE, port.GetMonitorExitCode());
    driver::Reset();
}

// The system's text as FormatMessageW gives it.
std::wstring SystemText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring out(text != nullptr ? text : L"", n);
    if (text != nullptr) LocalFree(text);
    return out;
}

// The fault: the system's text went through code page 936 on its way to the box, so a German or
// French Windows showed "?" for a-umlaut, sharp s, c-cedilla. Only the port's own words are converted now.
TEST(PortErrorBox, TheSystemsTextIsShownAsItCameAndTheBoxIsCutAsItsCodePage936FormIs) {
    const char* head = "WARNING:  WriteFile() Failed with the following error: \n";
    const std::wstring german = L"Zugriff verweigert: Ger\u00E4t geschlossen, Stra\u00DFe, fran\u00E7ais.\r\n";
    EXPECT_EQ(L"WARNING:  WriteFile() Failed with the following error: \n" + german + L"\nPort: 2\n",
              PortErrorBoxText(head, german, "\nPort: 2\n"));
    struct Case {
        const char* what;
        std::wstring system;
    };
    for (const Case& c : {Case{"ASCII", std::wstring(300, L'x')}, Case{"Chinese", std::wstring(150, L'\x9519')},
                          Case{"outside code page 936", std::wstring(150, L'\u00E4')}}) {
        const std::wstring box = PortErrorBoxText(head, c.system, "\nPort: 2\n");
        const std::size_t bytes = WideToCp936(box.c_str(), static_cast<int>(box.size())).size();
        EXPECT_LE(bytes, PORT_ERROR_SIZE - 1) << c.what;
        EXPECT_GE(bytes, PORT_ERROR_SIZE - 2) << c.what << ": cut no shorter than a character needs";
        EXPECT_EQ(0u, (Cp936ToWide(head) + c.system).find(box)) << c.what;
    }
}

TEST_F(SerialPortWine, AFailureBoxCarriesTheSystemsTextAsItCame) {
    ASSERT_TRUE(driver::Install()) << "the imports to imitate the driver were not found";
    OpenAndMonitor(port, camera);
    driver::g_port.store(port.GetPortHandle());
    driver::g_failNextWrite.store(ERROR_ACCESS_DENIED);
    port.SendText("x");
    ASSERT_TRUE(PumpUntil([&] { return capture.BoxCount() >= 1; }));
    const CPortFailure f = capture.Failures()[0];
    EXPECT_EQ(SystemText(ERROR_ACCESS_DENIED), f.systemText);
    EXPECT_FALSE(f.systemText.empty());
    EXPECT_EQ(
        PortErrorBoxText("WARNING:  WriteFile() Failed with the following error: \n", f.systemText, "\nPort: 2\n"),
        f.boxText);
    EXPECT_EQ(WideToCp936(f.boxText.c_str(), static_cast<int>(f.boxText.size())), capture.Boxes()[0]);
    driver::Reset();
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
