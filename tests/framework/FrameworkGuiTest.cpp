// The framework under Wine: message maps chained to their base, reflection of notifications and
// colour requests, the owner thread's synchronous messages, received bytes a read at a time, modal runs (initial lists,
// centring, owners, nested runs, keyboard, pre-translation), data exchange, message boxes and CString.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/Afx.h"
#include "framework/DlgInit.h"
#include "tests/framework/DialogHarness.h"
#include "tests/framework/FrameworkTestIds.h"

namespace {

// Drives the framework with real windows, threads and dialogs, and checks what reaches the
// handlers. Small probe classes record what their message maps receive. For the byte tests a
// worker thread sends batches while the owner thread serves them, either in a wait loop or in a
// message box's loop. Dialog tests pass a body to the harness, which runs it inside DoModal; the
// body stores its findings in locals of the test, to be checked once the dialog has ended. Hook,
// timer and window procedures report through globals, which a test resets before it uses them.
constexpr UINT WM_PROBE_PORT = 0x0407;
// Offsets from WM_APP stay clear of the messages a standard control class keeps for itself. They
// must also differ from the harness's own WM_APP + 0x101, which starts the body.
constexpr UINT WM_PROBE_OVERRIDDEN = WM_APP + 1;
constexpr UINT WM_PROBE_DERIVED = WM_APP + 2;
constexpr UINT WM_PROBE_UNMAPPED = WM_APP + 3;
constexpr UINT WM_PROBE_POSTED = WM_APP + 7;
constexpr UINT WM_PROBE_FINISH = WM_APP + 8;

// ---- Message maps ----

class CBaseProbe : public CWnd {
public:
    // Adds up the wParam values rather than counting calls: one message with wParam 5 makes it 5.
    int m_nPortBytes = 0;
    DWORD m_dwHandlerThread = 0;
    afx_msg LRESULT OnPortRxChar(WPARAM wParam, LPARAM) {
        m_nPortBytes += static_cast<int>(wParam);
        // Lets a test prove that a message sent from another thread was handled on the window's
        // own thread.
        m_dwHandlerThread = ::GetCurrentThreadId();
        // A value the static's own procedure would not give, so the sender can tell that this
        // handler answered.
        return 7;
    }
    afx_msg LRESULT OnOverridden(WPARAM, LPARAM) { return 1; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBaseProbe, CWnd)
ON_MESSAGE(WM_PROBE_PORT, OnPortRxChar)
ON_MESSAGE(WM_PROBE_OVERRIDDEN, OnOverridden)
END_MESSAGE_MAP()

class CDerivedProbe : public CBaseProbe {
public:
    // A separate function, not a C++ override of OnOverridden. Which of the two runs for
    // WM_PROBE_OVERRIDDEN depends on the order in which the message maps are searched.
    afx_msg LRESULT OnOverriddenHere(WPARAM, LPARAM) { return 3; }
    afx_msg LRESULT OnDerivedOnly(WPARAM, LPARAM) { return 2; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDerivedProbe, CBaseProbe)
ON_MESSAGE(WM_PROBE_OVERRIDDEN, OnOverriddenHere)
ON_MESSAGE(WM_PROBE_DERIVED, OnDerivedOnly)
END_MESSAGE_MAP()

TEST(MessageMap, DerivedEntriesComeFirstAndTheBaseMapStillAnswers) {
    CDerivedProbe probe;
    ASSERT_TRUE(probe.CreateEx(0, L"STATIC", "probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    EXPECT_EQ(7, probe.SendMessage(WM_PROBE_PORT, 5, 1));  // only in the base map
    EXPECT_EQ(5, probe.m_nPortBytes);
    EXPECT_EQ(3, probe.SendMessage(WM_PROBE_OVERRIDDEN));  // in both: the derived entry wins
    EXPECT_EQ(2, probe.SendMessage(WM_PROBE_DERIVED));
    EXPECT_EQ(0, probe.SendMessage(WM_PROBE_UNMAPPED));  // the static's own procedure
    // Copied now because DestroyWindow clears the object's m_hWnd, and the checks after it still
    // need the old handle.
    HWND hWnd = probe.m_hWnd;
    EXPECT_EQ(&probe, CWnd::FromHandlePermanent(hWnd));
    EXPECT_EQ(&probe, CWnd::FromHandle(hWnd));
    probe.DestroyWindow();
    EXPECT_EQ(nullptr, probe.m_hWnd);  // unbound when the window went
    EXPECT_FALSE(::IsWindow(hWnd));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));  // and the window table let it go
}

// Lives on the owner thread's stack, so the owner must not leave its test before the sending
// thread has ended.
struct SenderArgs {
    CMessageTarget* target;
    LRESULT result;
};

DWORD WINAPI SendFromOtherThread(LPVOID param) {
    SenderArgs* args = static_cast<SenderArgs*>(param);
    // Blocks until the owner thread has run the handler, so result is filled in before this thread
    // ends.
    args->result = args->target->SendMessage(WM_PROBE_PORT, 9, 1);
    return 0;
}

// The owner thread waits for another thread to end, servicing the messages it sends meanwhile.
DWORD WaitServingSends(HANDLE hThread, CWnd& owner) {
    DWORD waited;
    // With one handle in the list, WAIT_OBJECT_0 + 1 means that a sent message is pending and
    // WAIT_OBJECT_0 that the thread has ended. A plain wait would deadlock: the sender waits for
    // its handler, and the handler can only run on this thread. The 20 seconds start anew after
    // each served message, so they limit silence, not the whole run.
    while ((waited = ::MsgWaitForMultipleObjects(1, &hThread, FALSE, 20000, QS_SENDMESSAGE)) == WAIT_OBJECT_0 + 1)
        owner.ServiceSentMessages();
    ::CloseHandle(hThread);
    // WAIT_OBJECT_0 when the thread ended, otherwise the timeout or failure that broke the loop.
    // The handle is closed either way, so the caller must not use it again.
    return waited;
}

TEST(MessageMap, AMonitorThreadsSendRunsTheHandlerOnTheOwnerThreadWhileItWaits) {
    CDerivedProbe probe;
    ASSERT_TRUE(probe.CreateEx(0, L"STATIC", "probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    SenderArgs args{&probe, 0};
    HANDLE hThread = ::CreateThread(nullptr, 0, &SendFromOtherThread, &args, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    // The result may be read only after this wait, since the other thread writes it.
    ASSERT_EQ(WAIT_OBJECT_0, WaitServingSends(hThread, probe));
    EXPECT_EQ(7, args.result);
    EXPECT_EQ(9, probe.m_nPortBytes);
    EXPECT_EQ(::GetCurrentThreadId(), probe.m_dwHandlerThread);
}

// ---- Received bytes, a read at a time ----

constexpr LPARAM SINK_PORT = 3;
// The largest size_t, which no byte index in these tests reaches. It switches off a handler action
// as well as the count in StopPlan.
constexpr std::size_t NEVER = static_cast<std::size_t>(-1);

// Records every byte its message map gets, and how it came.
class CByteSink : public CWnd {
public:
    std::vector<BYTE> m_bytes;
    // Taken when the object is built, so a sink must be built on the thread that then creates its
    // window.
    DWORD m_dwThread = ::GetCurrentThreadId();  // the window's own
    bool m_bElsewhere = false;                  // a byte handled on another thread, or with another lParam
    bool m_bNested = false;                     // a byte handled while another byte's handler ran
    std::size_t m_nStopAt = NEVER;              // this byte's handler closes the port
    std::size_t m_nDestroyAt = NEVER;           // this byte's handler destroys the window
    std::size_t m_nBoxAt = NEVER;               // this byte's handler shows a message box
    bool m_bStopped = false;

    bool Create() { return CreateEx(0, L"STATIC", "sink", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr) != FALSE; }

    // Each byte's index is the number of bytes recorded before it, and the actions planned for an
    // index happen inside that byte's handler. The byte is recorded first, so the one that closes
    // the port or destroys the window still counts as received.
    afx_msg LRESULT OnByte(WPARAM wParam, LPARAM lParam) {
        // The flag is still set only if an earlier call has not returned, which can happen when
        // that call runs a message loop, as the message box below does.
        if (m_bInHandler) m_bNested = true;
        m_bInHandler = true;
        if (::GetCurrentThreadId() != m_dwThread || lParam != SINK_PORT || wParam > 0xFF) m_bElsewhere = true;
        const std::size_t index = m_bytes.size();
        m_bytes.push_back(static_cast<BYTE>(wParam));
        // Closing the port is only a flag here; StopPlan::Stopped reads it when it is next asked.
        if (index == m_nStopAt) m_bStopped = true;
        // Runs a message loop inside the handler, the moment when a further byte could slip in
        // ahead of its turn.
        if (index == m_nBoxAt) ::MessageBoxW(nullptr, L"inner", L"sink", MB_OK);
        // Ends the window but not the C++ object, which belongs to the test, so the member written
        // next is still valid.
        if (index == m_nDestroyAt) DestroyWindow();
        m_bInHandler = false;
        return 0;
    }
    DECLARE_MESSAGE_MAP()

private:
    bool m_bInHandler = false;
};
BEGIN_MESSAGE_MAP(CByteSink, CWnd)
ON_MESSAGE(WM_PROBE_PORT, OnByte)
END_MESSAGE_MAP()

// The port's stop, as the monitor thread asks it between bytes: true once the sink's handler closed
// the port, or from the `trueFrom`-th asking of a batch on (the asking before byte `trueFrom`).
struct StopPlan {
    CByteSink* sink;
    // Compared with a count that starts at 1. With 5, the asking before byte 5 is the fifth and
    // returns true, so bytes 0 to 4 have been delivered.
    std::size_t trueFrom = NEVER;
    // Starts again for each batch, set back by BatchJob::Run, whereas asked runs on over all
    // batches.
    std::size_t askedInBatch = 0;
    std::size_t asked = 0;
    static bool Stopped(void* context) {
        StopPlan& plan = *static_cast<StopPlan*>(context);
        ++plan.asked;
        // Once the sink has stopped, the right-hand side is not evaluated, so askedInBatch no
        // longer grows while asked still does.
        return plan.sink->m_bStopped || ++plan.askedInBatch >= plan.trueFrom;
    }
};

// A monitor thread's reads, handed on one batch after another.
struct BatchJob {
    CMessageTarget* target;
    StopPlan* plan;
    std::vector<std::pair<const BYTE*, std::size_t>> batches;
    std::vector<std::size_t> delivered;
    void Run() {
        for (const auto& batch : batches) {
            plan->askedInBatch = 0;
            delivered.push_back(
                target->HandOverBytes(WM_PROBE_PORT, batch.first, batch.second, SINK_PORT, &StopPlan::Stopped, plan));
        }
    }
    static DWORD WINAPI Thread(LPVOID param) {
        static_cast<BatchJob*>(param)->Run();
        return 0;
    }
    HANDLE Start() { return ::CreateThread(nullptr, 0, &BatchJob::Thread, this, 0, nullptr); }
};

// Counts the messages that reach one window from other threads: a thread's WH_CALLWNDPROC hook sees
// every message sent to its windows before their procedure, wParam 0 when another thread sent it.
HWND g_countedWindow = nullptr;
int g_crossThreadReceptions = 0;
LRESULT CALLBACK CountCrossThread(int code, WPARAM wParam, LPARAM lParam) {
    // The hook sees sends to every window of the thread, so the handle check keeps foreign traffic
    // out of the count.
    if (code == HC_ACTION && wParam == 0 && reinterpret_cast<const CWPSTRUCT*>(lParam)->hwnd == g_countedWindow)
        ++g_crossThreadReceptions;
    // Passed on whatever the message was, so other hooks in the chain still get their turn.
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
class CCrossThreadCount {
public:
    // Must be built on the thread that owns the window, because the hook is set for the calling
    // thread. The count lives in globals, so only one counter may exist at a time; building
    // another one starts the count again from 0.
    explicit CCrossThreadCount(HWND hWnd) {
        g_countedWindow = hWnd;
        g_crossThreadReceptions = 0;
        m_hook = ::SetWindowsHookExW(WH_CALLWNDPROC, &CountCrossThread, nullptr, ::GetCurrentThreadId());
    }
    ~CCrossThreadCount() { ::UnhookWindowsHookEx(m_hook); }
    CCrossThreadCount(const CCrossThreadCount&) = delete;
    CCrossThreadCount& operator=(const CCrossThreadCount&) = delete;
    bool Hooked() const { return m_hook != nullptr; }
    int Count() const { return g_crossThreadReceptions; }

private:
    HHOOK m_hook;
};

std::vector<BYTE> EveryByteValue(std::size_t count) {
    std::vector<BYTE> data(count);
    // Since 7 is odd, 256 consecutive indexes give 256 different bytes, and i / 256 shifts each
    // round by one: byte 0 is 0x00, byte 256 is 0x01. A batch that lost or repeated exactly 256
    // bytes would therefore still be noticed. With fewer than 256 bytes only part of the values
    // occur; 10 bytes run from 0 to 63.
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<BYTE>(i * 7 + i / 256);  // 0x00 to 0xFF each round
    return data;
}

TEST(ByteBatches, EveryByteArrivesOnceAndInOrderOnTheWindowsThreadWithOneCrossThreadSendPerBatch) {
    CByteSink sink;
    ASSERT_TRUE(sink.Create());
    const std::vector<BYTE> data = EveryByteValue(40000);
    // Uneven on purpose of coverage: a single byte, two equal reads, a short one and one far
    // larger. The sizes must add up to the 40000 bytes above, which the check after the loop makes
    // sure of.
    const std::vector<std::size_t> sizes{1, 4096, 4096, 255, 31552};
    StopPlan plan{&sink};
    BatchJob job{&sink, &plan, {}, {}};
    std::size_t offset = 0;
    for (std::size_t size : sizes) {
        job.batches.emplace_back(data.data() + offset, size);
        offset += size;
    }
    ASSERT_EQ(data.size(), offset);
    // Set up before the worker starts, so that its first send is counted too.
    CCrossThreadCount received(sink.m_hWnd);
    ASSERT_TRUE(received.Hooked());
    ASSERT_EQ(WAIT_OBJECT_0, WaitServingSends(job.Start(), sink));
    EXPECT_EQ(sizes, job.delivered);
    EXPECT_TRUE(data == sink.m_bytes) << sink.m_bytes.size() << " bytes arrived";
    EXPECT_FALSE(sink.m_bElsewhere);
    EXPECT_FALSE(sink.m_bNested);
    EXPECT_EQ(static_cast<int>(sizes.size()), received.Count());  // one per batch, not one per byte
    // 40000 bytes in 5 batches make 39995 askings; the batch of one byte asks nothing at all.
    EXPECT_EQ(data.size() - sizes.size(), plan.asked);            // before every byte but a batch's first
}

TEST(ByteBatches, TheStopEndsABatchBeforeTheByteItIsTrueForAndTheRestIsDropped) {
    struct Case {
        const char* name;
        bool fromWorker;
        std::size_t count;
        // Goes into StopPlan::trueFrom and stops by the number of askings, while handlerStopsAt
        // goes into the sink and stops by the index of the byte being handled.
        std::size_t askedTrueFrom;
        std::size_t handlerStopsAt;
        std::size_t delivered;
    };
    // The two kinds of stop count differently. Askings that turn true from the fifth on leave 5
    // bytes delivered, 0 to 4. A handler that closes the port at byte 6 has already received that
    // byte, so 7 are delivered.
    const Case cases[] = {
        {"true before the second byte", true, 10, 1, NEVER, 1},
        {"true before byte 5", true, 10, 5, NEVER, 5},
        {"true before the last byte of a full read", true, 4096, 4095, NEVER, 4095},
        {"never true", true, 4096, NEVER, NEVER, 4096},
        {"the first byte's handler closes the port", true, 10, NEVER, 0, 1},
        {"byte 6's handler closes the port", true, 10, NEVER, 6, 7},
        {"window's own thread, true before byte 5", false, 10, 5, NEVER, 5},
        {"window's own thread, byte 2's handler closes the port", false, 10, NEVER, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CByteSink sink;
        ASSERT_TRUE(sink.Create());
        sink.m_nStopAt = c.handlerStopsAt;
        const std::vector<BYTE> data = EveryByteValue(c.count);
        StopPlan plan{&sink, c.askedTrueFrom};
        BatchJob job{&sink, &plan, {{data.data(), data.size()}}, {}};
        CCrossThreadCount received(sink.m_hWnd);
        // From the worker the owner has to serve the sends; on the window's own thread the batch
        // runs as a direct call and needs no waiting.
        if (c.fromWorker)
            ASSERT_EQ(WAIT_OBJECT_0, WaitServingSends(job.Start(), sink));
        else
            job.Run();
        EXPECT_EQ(std::vector<std::size_t>{c.delivered}, job.delivered);
        EXPECT_TRUE(std::vector<BYTE>(data.begin(), data.begin() + c.delivered) == sink.m_bytes)
            << sink.m_bytes.size() << " bytes arrived";
        EXPECT_FALSE(sink.m_bElsewhere);
        // A batch that is cut short still costs a single cross-thread send, and a batch from the
        // window's own thread costs none.
        EXPECT_EQ(c.fromWorker ? 1 : 0, received.Count());
    }
}

TEST(ByteBatches, AWindowThatIsGoneGetsNothingAndTheSenderIsToldSo) {
    // The three states a sender can meet: the object has no handle any more, the object holds a
    // handle whose window is gone, or the window goes in the middle of a batch.
    enum class Gone { BeforeTheBatch, BehindTheObjectsBack, InAHandler };
    struct Case {
        const char* name;
        Gone gone;
        std::size_t delivered;
    };
    const Case cases[] = {
        {"destroyed before the batch", Gone::BeforeTheBatch, 0},
        {"destroyed while the object still holds the handle", Gone::BehindTheObjectsBack, 0},
        {"byte 3's handler destroys it", Gone::InAHandler, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CByteSink sink;
        if (c.gone == Gone::BehindTheObjectsBack) {
            // Bound without our procedure, so its end passes the object by and the handle stays.
            HWND hWnd =
                ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
            ASSERT_TRUE(sink.Attach(hWnd));
            ASSERT_TRUE(::DestroyWindow(hWnd));
            // Makes sure the case is what it claims to be: the object still holds the handle of a
            // destroyed window.
            ASSERT_EQ(hWnd, sink.m_hWnd);
        } else {
            ASSERT_TRUE(sink.Create());
            if (c.gone == Gone::BeforeTheBatch) sink.DestroyWindow();
        }
        // Index 3 is the fourth byte. It was received before the window went, so 4 bytes count as
        // delivered and the other 6 are dropped.
        if (c.gone == Gone::InAHandler) sink.m_nDestroyAt = 3;
        const std::vector<BYTE> data = EveryByteValue(10);
        StopPlan plan{&sink};
        BatchJob job{&sink, &plan, {{data.data(), data.size()}}, {}};
        // Also shows that the sender comes back when the window is gone, instead of waiting for an
        // answer.
        ASSERT_EQ(WAIT_OBJECT_0, WaitServingSends(job.Start(), sink));
        EXPECT_EQ(std::vector<std::size_t>{c.delivered}, job.delivered);
        EXPECT_EQ(c.delivered, sink.m_bytes.size());
    }
}

// A window of a class of the test's own, bound without our procedure: its bytes go to the class.
std::vector<BYTE> g_classBytes;
LRESULT CALLBACK RecordingClassProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Records only bytes that come with the expected lParam, then lets the default procedure
    // finish the message as usual.
    if (message == WM_PROBE_PORT && lParam == SINK_PORT) g_classBytes.push_back(static_cast<BYTE>(wParam));
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

TEST(ByteBatches, AWindowBoundWithoutOurProcedureStillGetsOneMessagePerByte) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &RecordingClassProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZarvikByteRecorder";
    // The class stays registered until the window is destroyed at the end of the test, since
    // Windows refuses to unregister a class that still has a window.
    ASSERT_NE(0, ::RegisterClassW(&wc));
    g_classBytes.clear();
    CByteSink sink;
    // Attach only binds the handle, so messages go to RecordingClassProc and the sink's own
    // message map stays out of it. That is why the bytes are looked for in g_classBytes and not in
    // the sink.
    ASSERT_TRUE(sink.Attach(
        ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr)));
    const std::vector<BYTE> data = EveryByteValue(300);
    StopPlan plan{&sink};
    BatchJob job{&sink, &plan, {{data.data(), data.size()}}, {}};
    ASSERT_EQ(WAIT_OBJECT_0, WaitServingSends(job.Start(), sink));
    EXPECT_EQ(std::vector<std::size_t>{data.size()}, job.delivered);
    EXPECT_TRUE(data == g_classBytes) << g_classBytes.size() << " bytes arrived";
    ::DestroyWindow(sink.Detach());
    ::UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

// Closes the handler's box at once and the waiting box once the sender has ended.
HANDLE g_batchSender = nullptr;
int g_innerBoxes = 0;
// Called for each top-level window of the thread on every timer tick. The text decides which box
// it is: the one a handler opened is answered at once, the test's own only after the sender has
// ended.
BOOL CALLBACK CloseBoxInTurn(HWND hWnd, LPARAM) {
    const HWND hText = ::GetDlgItem(hWnd, 0xFFFF);
    // No control with this id, so this is not one of the message boxes; go on to the next window.
    if (!hText) return TRUE;
    const std::wstring text = WindowTextW(hText);
    if (text == L"inner") {
        ++g_innerBoxes;
        ::PostMessageW(hWnd, WM_COMMAND, IDOK, 0);
        // Ends the enumeration, so a tick that answers the inner box does nothing about the outer
        // one.
        return FALSE;
    }
    // A timeout of 0 only looks at the thread and does not block. Closing the outer box earlier
    // would leave the owner in a wait that serves no sends, and the sender would hang.
    if (text == L"outer" && ::WaitForSingleObject(g_batchSender, 0) == WAIT_OBJECT_0)
        ::PostMessageW(hWnd, WM_COMMAND, IDOK, 0);
    return TRUE;
}
void CALLBACK CloseBoxesInTurn(HWND, UINT, UINT_PTR, DWORD) {
    ::EnumThreadWindows(::GetCurrentThreadId(), &CloseBoxInTurn, 0);
}

TEST(ByteBatches, BytesArriveThroughAMessageBoxsLoopAndWaitWhileAHandlersOwnBoxIsOpen) {
    CByteSink sink;
    ASSERT_TRUE(sink.Create());
    // Batch two covers bytes 4096 to 8191, so index 5000 has bytes of its own batch still waiting
    // behind it.
    sink.m_nBoxAt = 5000;  // in the middle of the second batch
    const std::vector<BYTE> data = EveryByteValue(12000);
    StopPlan plan{&sink};
    BatchJob job{&sink, &plan, {{data.data(), 4096}, {data.data() + 4096, 4096}, {data.data() + 8192, 3808}}, {}};
    g_innerBoxes = 0;
    // Stored before the timer starts, because the timer's callback tests this handle.
    g_batchSender = job.Start();
    ASSERT_NE(nullptr, g_batchSender);
    // A timer without a window is delivered by whichever message loop the thread is running, so it
    // fires in the outer box's loop and in the inner one's too.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &CloseBoxesInTurn);
    ::MessageBoxW(nullptr, L"outer", L"sink", MB_OK);  // the owner is in a box's loop while the bytes come
    ::KillTimer(nullptr, timer);
    // The outer box closes only after the sender has ended, so this normally returns at once; the
    // limit is there for a box that went away for another reason.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(g_batchSender, 20000));
    ::CloseHandle(g_batchSender);
    EXPECT_EQ(1, g_innerBoxes);
    EXPECT_EQ((std::vector<std::size_t>{4096, 4096, 3808}), job.delivered);
    EXPECT_TRUE(data == sink.m_bytes) << sink.m_bytes.size() << " bytes arrived";
    EXPECT_FALSE(sink.m_bElsewhere);
    EXPECT_FALSE(sink.m_bNested);  // nothing came while the handler's box was open
}

// ---- Reflection ----

class CReflectingButton : public CButton {
public:
    int m_nClicks = 0;
    afx_msg void OnClicked() { ++m_nClicks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CReflectingButton, CButton)
ON_CONTROL_REFLECT(BN_CLICKED, OnClicked)
END_MESSAGE_MAP()

class CColourLabel : public CStatic {
public:
    // Only borrowed; the test creates and deletes the brush. Null makes the label decline the
    // colour request.
    HBRUSH m_hBrush = nullptr;
    // Starts with a value that is no CTLCOLOR_ constant, so a handler that never ran cannot pass
    // for one that did.
    UINT m_nKind = 0xFFFF;
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) {
        m_nKind = nCtlColor;
        // Done even when the brush is null, so the return value alone decides whether the request
        // counts as handled.
        pDC->SetTextColor(RGB(1, 2, 3));
        return m_hBrush;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CColourLabel, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class CParentProbeDialog : public CHarnessDialog {
public:
    using CHarnessDialog::CHarnessDialog;
    int m_nButtonClicks = 0;
    int m_nOtherClicks = 0;
    afx_msg void OnButton() { ++m_nButtonClicks; }
    afx_msg void OnOther() { ++m_nOtherClicks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CParentProbeDialog, CHarnessDialog)
ON_BN_CLICKED(IDC_BUTTON, OnButton)
ON_BN_CLICKED(IDC_OTHER_BUTTON, OnOther)
END_MESSAGE_MAP()

TEST(Reflection, ABoundChildHandlesItsOwnClickAndThePlainChildReachesTheParent) {
    // Declared before the dialog, so the object outlives the window it is bound to.
    CReflectingButton button;
    CParentProbeDialog dlg(IDD_LISTS, [&](CHarnessDialog& d) {
        // A failed ASSERT leaves only this body. The harness then still ends the dialog, and the
        // checks after DoModal run.
        ASSERT_TRUE(button.SubclassDlgItem(IDC_BUTTON, &d));
        ::SendMessageW(::GetDlgItem(d.m_hWnd, IDC_BUTTON), BM_CLICK, 0, 0);
        ::SendMessageW(::GetDlgItem(d.m_hWnd, IDC_OTHER_BUTTON), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(1, button.m_nClicks);
    EXPECT_EQ(0, dlg.m_nButtonClicks);  // the parent does no more once the child handled it
    EXPECT_EQ(1, dlg.m_nOtherClicks);
}

TEST(Reflection, AColourRequestCountsAsHandledOnlyWhenTheChildReturnsABrush) {
    CColourLabel label;
    HBRUSH hOwnBrush = ::CreateSolidBrush(RGB(9, 9, 9));
    LRESULT handled = 0, declined = 0;
    COLORREF textColour = 0;
    CHarnessDialog dlg(IDD_LISTS, [&](CHarnessDialog& d) {
        ASSERT_TRUE(label.SubclassDlgItem(IDC_LABEL, &d));
        // A memory DC is enough: the request is sent by hand, so nothing is painted, and the DC
        // only carries the text colour back.
        HDC hdc = ::CreateCompatibleDC(nullptr);
        label.m_hBrush = hOwnBrush;
        handled = ::SendMessageW(d.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                                 reinterpret_cast<LPARAM>(label.m_hWnd));
        // Read between the two requests, since the second one may change the colour again.
        textColour = ::GetTextColor(hdc);
        label.m_hBrush = nullptr;
        declined = ::SendMessageW(d.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                                  reinterpret_cast<LPARAM>(label.m_hWnd));
        ::DeleteDC(hdc);
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(reinterpret_cast<LRESULT>(hOwnBrush), handled);
    EXPECT_EQ(RGB(1, 2, 3), textColour);
    EXPECT_EQ(static_cast<UINT>(CTLCOLOR_STATIC), label.m_nKind);
    EXPECT_NE(0, declined);  // the dialog's default colouring answered instead
    EXPECT_NE(reinterpret_cast<LRESULT>(hOwnBrush), declined);
    ::DeleteObject(hOwnBrush);
}

// ---- Initial lists ----

TEST(DialogInit, InitialListsFillTheCombosInOrderWith256RowsAndUnalignedRecords) {
    CComboBox addresses, mixed;
    std::vector<CString> rows, mixedRows;
    int byPrefix = CB_ERR, ignoringCase = CB_ERR, selected = CB_ERR;
    CHarnessDialog dlg(IDD_LISTS, [&](CHarnessDialog&) {
        // Rows look like "010  (0x0A)", so the prefix "010" selects row 10. The next search
        // differs from row 255 only in the case of "ff".
        byPrefix = addresses.SelectString(-1, "010");
        ignoringCase = addresses.SelectString(-1, "255  (0xff)");
        // Reads the selection after both searches, so it reflects the second one.
        selected = addresses.GetCurSel();
        for (int i = 0; i < addresses.GetCount(); ++i) {
            CString row;
            addresses.GetLBText(i, row);
            rows.push_back(row);
        }
        for (int i = 0; i < mixed.GetCount(); ++i) {
            CString row;
            mixed.GetLBText(i, row);
            mixedRows.push_back(row);
        }
    });
    // Must be set before DoModal: the exchange runs while the dialog initialises, and the body,
    // which is posted from there, already uses the bound combos.
    dlg.m_exchange = [&](CDataExchange* pDX) {
        DDX_Control(pDX, IDC_ADDRESSES, addresses);
        DDX_Control(pDX, IDC_MIXED, mixed);
    };
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(dlg.m_bInitResult);
    // The loop below indexes 256 rows, so a shorter list has to stop the test here.
    ASSERT_EQ(256u, rows.size());
    for (int i = 0; i < 256; ++i) {
        CString expected;
        expected.Format("%03d  (0x%02X)", i, i);
        EXPECT_EQ(expected, rows[static_cast<size_t>(i)]) << "row " << i;
    }
    std::vector<CString> expectedMixed = {"COM1", "测试", "115200", "波特率："};
    EXPECT_EQ(expectedMixed, mixedRows);
    EXPECT_EQ(10, byPrefix);  // the first row that begins with the text
    EXPECT_EQ(255, ignoringCase);
    EXPECT_EQ(255, selected);
}

TEST(DialogInit, ADialogThatCannotBeBuiltReturnsMinusOneAndLeavesNoWindow) {
    CHarnessDialog badLists(IDD_BAD_LISTS, nullptr);  // its lists name a control it lacks
    EXPECT_EQ(-1, badLists.DoModal());
    EXPECT_EQ(nullptr, badLists.m_hWnd);
    // Looks the window up by its title, as the object's cleared handle alone would not reveal a
    // window left behind.
    EXPECT_EQ(nullptr, ::FindWindowW(nullptr, L"Bad lists"));

    CHarnessDialog missing(IDD_MISSING, nullptr);
    EXPECT_EQ(-1, missing.DoModal());
}

TEST(DialogInit, ARecordRunningPastTheEndIsMalformedAndAMissingFinalZeroIsAccepted) {
    // id 7, message 0x0403, length 3, "ab\0", then the final 0
    const unsigned char good[] = {7, 0, 0x03, 0x04, 3, 0, 0, 0, 'a', 'b', 0, 0, 0};
    std::vector<DlgInitRecord> records;
    // The header takes 8 bytes (id 2, message 2, length 4, low byte first), the text 3 and the
    // final zero 2, which makes the 13 bytes of the array.
    ASSERT_TRUE(ParseDlgInit(good, sizeof(good), &records));
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(7, records[0].nIDC);
    EXPECT_EQ(DLGINIT_CB_ADDSTRING, records[0].nMessage);
    // Built with an explicit length, because the record's data includes the terminating zero that
    // a plain literal would lose.
    EXPECT_EQ(std::string("ab\0", 3), records[0].data);

    // 13 - 2 = 11 bytes: exactly the header and the 3 bytes of text.
    EXPECT_TRUE(ParseDlgInit(good, sizeof(good) - 2, &records));  // ends right after the record
    EXPECT_EQ(1u, records.size());
    EXPECT_FALSE(ParseDlgInit(good, 10, &records));  // the length says 3, 2 bytes follow
    EXPECT_FALSE(ParseDlgInit(good, 5, &records));   // cut inside the header
    // No bytes at all is a valid empty list, and the output must not keep a record from the calls
    // before.
    EXPECT_TRUE(ParseDlgInit(good, 0, &records));
    EXPECT_TRUE(records.empty());
}

// ---- Modal runs ----

void ExpectCentredOver(const RECT& area, HWND hWnd) {
    CRect window;
    ::GetWindowRect(hWnd, &window);
    // Compares left + right, which is twice the centre, so no half pixels are lost. A difference
    // of 1 is half a pixel and cannot be avoided when one width is odd and the other even: 0..100
    // inside 0..101 gives 100 against 101.
    EXPECT_LE(std::abs((window.left + window.right) - (area.left + area.right)), 1);
    EXPECT_LE(std::abs((window.top + window.bottom) - (area.top + area.bottom)), 1);
}

TEST(ModalRun, ATemplateAtTheOriginIsCentredOnTheScreenAndANestedOneOverItsOwner) {
    bool innerRan = false;
    BOOL ownerEnabledDuringInner = TRUE, ownerEnabledAfter = FALSE;
    HWND innerOwner = nullptr, hOuter = nullptr;
    CHarnessDialog outer(IDD_LISTS, [&](CHarnessDialog& o) {
        hOuter = o.m_hWnd;
        RECT work;
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        ExpectCentredOver(work, o.m_hWnd);
        // Moves the owner away from the middle of the screen, so that being centred over the owner
        // and being centred on the screen are different places.
        o.SetWindowPos(nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        CRect outerRect;
        // Read after the move, because the inner dialog is compared with the owner's new position.
        o.GetWindowRect(&outerRect);
        CHarnessDialog inner(
            IDD_STANDARD,
            [&](CHarnessDialog& i) {
                EXPECT_TRUE(i.IsWindowVisible());  // a template without WS_VISIBLE is shown by the run
                innerRan = true;
                ExpectCentredOver(outerRect, i.m_hWnd);
                ownerEnabledDuringInner = ::IsWindowEnabled(o.m_hWnd);
                innerOwner = ::GetWindow(i.m_hWnd, GW_OWNER);
            },
            &o);
        // A modal run within a modal run: the outer body does not go on until the inner dialog has
        // ended.
        EXPECT_EQ(IDOK, inner.DoModal());
        // Sampled inside the outer body, while the owner's window still exists.
        ownerEnabledAfter = ::IsWindowEnabled(o.m_hWnd);
        EXPECT_TRUE(::IsWindow(o.m_hWnd));
    });
    EXPECT_EQ(IDOK, outer.DoModal());
    EXPECT_TRUE(innerRan);
    EXPECT_FALSE(ownerEnabledDuringInner);
    EXPECT_TRUE(ownerEnabledAfter);
    EXPECT_EQ(outer.m_hWnd, nullptr);
    EXPECT_EQ(hOuter, innerOwner);
}

TEST(ModalRun, ADialogWithoutParentIsOwnedByTheMainWindowAndAPlacedOneKeepsItsPosition) {
    CWinApp app("FrameworkTestApp");
    HWND owner = nullptr, hMain = nullptr;
    CRect placed;
    POINT expected{0, 0};
    CHarnessDialog main(IDD_LISTS, [&](CHarnessDialog& m) {
        hMain = m.m_hWnd;
        CHarnessDialog box(IDD_PLACED, [&](CHarnessDialog& b) {
            owner = ::GetWindow(b.m_hWnd, GW_OWNER);
            POINT clientOrigin{0, 0};
            ::ClientToScreen(b.m_hWnd, &clientOrigin);
            // An empty rectangle that only carries the top left corner of the client area, in
            // screen coordinates.
            placed = CRect(clientOrigin.x, clientOrigin.y, clientOrigin.x, clientOrigin.y);
            // The client area (20, 20) dialog units from the owner's client origin, where the dialog
            // manager put it.
            RECT units{20, 20, 0, 0};
            ::MapDialogRect(b.m_hWnd, &units);
            ::ClientToScreen(m.m_hWnd, &expected);
            // By now units holds pixels, converted with the box's own font, and expected holds the
            // owner's client origin on the screen.
            expected.x += units.left;
            expected.y += units.top;
        });
        EXPECT_EQ(IDOK, box.DoModal());
    });
    // The object is enough at this point; its window is created only by the DoModal that follows.
    app.m_pMainWnd = &main;
    EXPECT_EQ(IDOK, main.DoModal());
    // Cleared because main is destroyed before app, which would otherwise be left with a pointer
    // to a dead dialog.
    app.m_pMainWnd = nullptr;
    EXPECT_EQ(main.m_hWnd, nullptr);
    EXPECT_EQ(hMain, owner);
    EXPECT_EQ(expected.x, placed.left);
    EXPECT_EQ(expected.y, placed.top);
}

class CPreTranslateLabel : public CStatic {
public:
    std::vector<std::string>* m_pLog = nullptr;
    BOOL PreTranslateMessage(MSG* pMsg) override {
        // Logs only the probe message and then defers to the base class, so the message goes on up
        // to the dialog.
        if (pMsg->message == WM_PROBE_POSTED) m_pLog->push_back("label");
        return CStatic::PreTranslateMessage(pMsg);
    }
};

TEST(ModalRun, EveryFetchedMessageIsPreTranslatedFromItsTargetUpToTheDialog) {
    std::vector<std::string> log;
    CPreTranslateLabel label;
    label.m_pLog = &log;
    CHarnessDialog dlg(IDD_LISTS, [&](CHarnessDialog& d) {
        ASSERT_TRUE(label.SubclassDlgItem(IDC_LABEL, &d));
        ::PostMessageW(label.m_hWnd, WM_PROBE_POSTED, 0, 0);
        ::PostMessageW(d.m_hWnd, WM_PROBE_FINISH, 0, 0);
        // Comes last in the body: if the ASSERT above fails, the flag stays false and the harness
        // ends the dialog at once.
        d.m_bKeepRunning = true;
    });
    dlg.m_preTranslateSeen = [&](MSG* pMsg) {
        // The dialog sees the message with its original target, the label's handle; any other
        // handle would be logged as "dialog?" and fail the comparison.
        if (pMsg->message == WM_PROBE_POSTED) log.push_back(pMsg->hwnd == label.m_hWnd ? "dialog" : "dialog?");
        // Posted after the probe message, so the log is complete when the dialog ends.
        if (pMsg->message == WM_PROBE_FINISH) dlg.EndDialog(IDOK);
    };
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ((std::vector<std::string>{"label", "dialog"}), log);
}

class CHelpCountingApp : public CWinApp {
public:
    CHelpCountingApp() : CWinApp("HelpApp") {}
    int m_nHelp = 0;
    afx_msg void OnHelpCounted() { ++m_nHelp; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CHelpCountingApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelpCounted)
END_MESSAGE_MAP()

TEST(ModalRun, KeysReachTheDialogManagerAndF1BecomesTheApplicationsHelpCommand) {
    // Exists before the dialog runs, so there is an application object to take the help command.
    CHelpCountingApp app;
    CHarnessDialog dlg(IDD_LISTS, [&](CHarnessDialog& d) {
        HWND hEdit = ::GetDlgItem(d.m_hWnd, IDC_TEXT);
        ::PostMessageW(hEdit, WM_KEYDOWN, VK_F1, 0);
        ::PostMessageW(hEdit, WM_KEYDOWN, VK_ESCAPE, 0);  // the dialog manager turns it into IDCANCEL
        d.m_bKeepRunning = true;
    });
    // Escape was posted behind F1, so the help command has been counted by the time the dialog
    // ends.
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ(1, app.m_nHelp);
}

TEST(ModalRun, TheCloseBoxEndsTheDialogWithCancelAndTheSystemMenuTakesNewItems) {
    std::wstring itemText;
    UINT itemId = 0;
    CHarnessDialog dlg(IDD_LISTS, [&](CHarnessDialog& d) {
        // FALSE asks for the window's own copy of the system menu, which may be changed; TRUE
        // would put the standard menu back.
        CMenu* pMenu = d.GetSystemMenu(FALSE);
        ASSERT_NE(nullptr, pMenu);
        CString about;
        about.LoadString(IDS_GREETING);
        pMenu->AppendMenu(MF_SEPARATOR);
        pMenu->AppendMenu(MF_STRING, 0x0010, about);
        // Positions count from 0, so the item just appended is at count - 1.
        int last = ::GetMenuItemCount(pMenu->m_hMenu) - 1;
        itemId = ::GetMenuItemID(pMenu->m_hMenu, last);
        wchar_t text[64] = {};
        ::GetMenuStringW(pMenu->m_hMenu, static_cast<UINT>(last), text, 64, MF_BYPOSITION);
        itemText = text;
        ::PostMessageW(d.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        d.m_bKeepRunning = true;
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ(0x0010u, itemId);
    EXPECT_EQ(L"关于 Zarvik(&A)...", itemText);
}

// ---- Data exchange ----

TEST(DataExchange, TextGoesToTheEditAndBackAndOkCopiesItBeforeEnding) {
    CString text = "初始文字";
    std::wstring shownAtStart;
    CString readBack;
    CHarnessDialog dlg(IDD_LISTS, [&](CHarnessDialog& d) {
        HWND hEdit = ::GetDlgItem(d.m_hWnd, IDC_TEXT);
        shownAtStart = WindowTextW(hEdit);
        ::SetWindowTextW(hEdit, L"改过了");
        EXPECT_TRUE(d.UpdateData(TRUE));
        // A copy, because OK runs the exchange once more and overwrites text.
        readBack = text;
        ::SetWindowTextW(hEdit, L"最后");
        ::PostMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // The posted OK ends the dialog instead of the harness, so its own exchange runs before
        // the end.
        d.m_bKeepRunning = true;
    });
    dlg.m_exchange = [&](CDataExchange* pDX) { DDX_Text(pDX, IDC_TEXT, text); };
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(L"初始文字", shownAtStart);
    EXPECT_EQ(CString("改过了"), readBack);
    EXPECT_EQ(CString("最后"), text);
}

TEST(DataExchange, AMissingControlFailsTheExchangeAndEndsTheDialogAtInit) {
    CString text;
    CHarnessDialog dlg(IDD_LISTS, nullptr);
    // The dialog has no control with this id, so the exchange fails during initialisation and
    // DoModal returns -1 without a body having run.
    dlg.m_exchange = [&](CDataExchange* pDX) { DDX_Text(pDX, IDC_NOT_THERE, text); };
    EXPECT_EQ(-1, dlg.DoModal());
}

// ---- Message boxes ----

struct BoxCase {
    UINT typeGiven;
    UINT typeShown;
};

TEST(AfxMessageBoxes, CaptionIsTheApplicationTitleAndATypeWithoutIconGetsTheWarningIcon) {
    const BoxCase cases[] = {
        {MB_OK, MB_OK | MB_ICONEXCLAMATION},
        {MB_YESNO, MB_YESNO | MB_ICONEXCLAMATION},
        {MB_ICONINFORMATION, MB_ICONINFORMATION},
        {MB_OKCANCEL | MB_ICONSTOP, MB_OKCANCEL | MB_ICONSTOP},
    };
    CBoxRecorder boxes;
    // Not the recorder's default answer, so the comparison shows that the hook's result really
    // reaches the caller.
    boxes.m_answer = IDYES;
    for (const BoxCase& c : cases) EXPECT_EQ(IDYES, AfxMessageBox("没有发现此串口或被占用", c.typeGiven));
    // The loop below indexes the four recorded boxes, so their number has to be right first.
    ASSERT_EQ(4u, boxes.m_boxes.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cases[i].typeShown, boxes.m_boxes[i].nType) << i;
        EXPECT_EQ(CString(ModuleBaseName()), boxes.m_boxes[i].strCaption);  // no application object here
        EXPECT_EQ(CString("没有发现此串口或被占用"), boxes.m_boxes[i].strText);
    }
    CWinApp app("Zarvik");
    AfxMessageBox("x");
    // The title is looked up for each box: with an application object in place, the executable's
    // base name is no longer used.
    EXPECT_EQ(CString("Zarvik"), boxes.m_boxes.back().strCaption);
}

TEST(AfxMessageBoxes, ABoxIsOwnedByTheMainWindowOrTheDialogOverItWhetherOrNotTheyAreActive) {
    CBoxRecorder boxes;
    HWND hMain = nullptr, hInner = nullptr, hAlone = nullptr;
    CHarnessDialog main(IDD_LISTS, [&](CHarnessDialog& m) {
        hMain = m.m_hWnd;
        AfxMessageBox("查询失败!");
        CHarnessDialog inner(
            IDD_STANDARD,
            [&](CHarnessDialog& i) {
                hInner = i.m_hWnd;
                ::SetActiveWindow(i.m_hWnd);
                AfxMessageBox("修改失败!");
            },
            &m);
        inner.DoModal();
    });
    {
        // Lives only in this block, so the dialog after it runs without an application object.
        CWinApp app("Zarvik");
        app.m_pMainWnd = &main;
        EXPECT_EQ(IDOK, main.DoModal());
        app.m_pMainWnd = nullptr;
    }
    CHarnessDialog alone(IDD_LISTS, [&](CHarnessDialog& a) {
        hAlone = a.m_hWnd;
        AfxMessageBox("没有发现此串口或被占用");
    });
    EXPECT_EQ(IDOK, alone.DoModal());  // no application object: the thread's own dialog
    ASSERT_EQ(3u, boxes.m_boxes.size());
    EXPECT_EQ(hMain, boxes.m_boxes[0].hOwner);
    EXPECT_EQ(hInner, boxes.m_boxes[1].hOwner);  // the popup over the main window
    EXPECT_EQ(hAlone, boxes.m_boxes[2].hOwner);
}

// The real box, read and closed from a thread timer while its own loop runs.
struct ShownBox {
    std::wstring caption;
    std::wstring text;
};
ShownBox g_shownBox;

BOOL CALLBACK FindBox(HWND hWnd, LPARAM) {
    wchar_t className[16] = {};
    ::GetClassNameW(hWnd, className, 16);
    // Other dialogs share the class #32770, so the box must also have the control that holds its
    // text.
    if (std::wstring(className) != L"#32770" || !::GetDlgItem(hWnd, 0xFFFF)) return TRUE;
    g_shownBox.caption = WindowTextW(hWnd);
    g_shownBox.text = WindowTextW(::GetDlgItem(hWnd, 0xFFFF));
    ::PostMessageW(hWnd, WM_COMMAND, IDOK, 0);
    // Stops the enumeration and makes EnumThreadWindows return FALSE, which tells CloseShownBox
    // that the box was found.
    return FALSE;
}

void CALLBACK CloseShownBox(HWND, UINT, UINT_PTR idEvent, DWORD) {
    // Keeps trying on each tick until the box is there, then stops its own timer.
    if (::EnumThreadWindows(::GetCurrentThreadId(), &FindBox, 0) == FALSE) ::KillTimer(nullptr, idEvent);
}

TEST(AfxMessageBoxes, TheRealBoxShowsTheCodePage936TextAsUnicodeOnAnyLocale) {
    g_shownBox = ShownBox{};
    // Started first, since AfxMessageBox does not return until the box is closed. No recorder is
    // installed here, so a real box appears.
    UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &CloseShownBox);
    int pressed = AfxMessageBox("修改成功,设备已复位生效!", MB_ICONINFORMATION);
    ::KillTimer(nullptr, timer);
    EXPECT_EQ(IDOK, pressed);
    EXPECT_EQ(L"修改成功,设备已复位生效!", g_shownBox.text);
    EXPECT_EQ(AfxWideFromText(ModuleBaseName().c_str()), g_shownBox.caption);
}

// ---- CString ----

TEST(CStringText, FormattingSearchingAndResourcesWorkOnCodePage936Bytes) {
    CString address;
    address.Format("%03d  (0x%02X)", 10, 10);
    EXPECT_EQ(CString("010  (0x0A)"), address);
    // "丂" is 0x81 0x40: its trail byte is '@' and must not match on its own.
    EXPECT_EQ(-1, CString("丂").Find("@"));
    // Positions count bytes, not characters: the two bytes of "丂" put the '@' at 2, and "测试" takes
    // 4 bytes in the next check.
    EXPECT_EQ(2, CString("丂@").Find('@'));
    EXPECT_EQ(4, CString("测试%1").Find("%1"));
    EXPECT_EQ(CString("COM"), CString("COM15").Left(3));
    EXPECT_EQ(0, CString("Init End").CompareNoCase("INIT END"));
    CString greeting;
    EXPECT_TRUE(greeting.LoadString(IDS_GREETING));
    EXPECT_EQ(CString("关于 Zarvik(&A)..."), greeting);
    CString none;
    // No string has the next id, so loading fails and the text stays empty.
    EXPECT_FALSE(none.LoadString(IDS_GREETING + 1));
    EXPECT_TRUE(none.IsEmpty());
}

}  // namespace
