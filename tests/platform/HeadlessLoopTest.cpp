// The headless loop: synchronous sends across threads, posting, nested pumping, timers on the virtual
// clock and the loop's end.
#include "platform/HeadlessLoop.h"
#include "tests/platform/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr UINT MSG_A = WM_USER + 100;
constexpr UINT MSG_B = WM_USER + 101;
constexpr int kGenerousMs = 10000;  // a limit that only a hang reaches

struct Received {
    UINT message;
    WPARAM wParam;
    std::int64_t atMs;
};

class RecordingWindow : public CHeadlessWindow {
public:
    explicit RecordingWindow(LoopClock clock = LoopClock::Real) : CHeadlessWindow(clock) {}

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        ranOnLoopThread = ranOnLoopThread && IsLoopThread();
        log.push_back({message, wParam, NowMs()});
        if (onMessage) onMessage(message, wParam);
        return static_cast<LRESULT>(wParam) * 2 + lParam;
    }

    std::vector<Received> log;
    std::function<void(UINT, WPARAM)> onMessage;
    bool ranOnLoopThread = true;
};

TEST(HeadlessLoop, SendFromAnotherThreadWaitsForTheHandlerOnTheLoopThreadAndReturnsItsResult) {
    RecordingWindow window;
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] { result = window.SendMessage(MSG_A, 20, 2); });
    EXPECT_EQ(CHeadlessWindow::RUN_DONE, window.RunUntil([&] { return result.load() != -1; }, kGenerousMs));
    sender.join();
    EXPECT_EQ(42, result.load());
    ASSERT_EQ(1u, window.log.size());
    EXPECT_TRUE(window.ranOnLoopThread);
}

TEST(HeadlessLoop, AByteBatchFromAnotherThreadIsOneHandOffDispatchedBytePerMessageUntilStopped) {
    // The stop is asked between bytes only: a handler that stops ends the batch after its own byte.
    struct Case {
        int stopAfter;  // the handler of this byte (1-based) stops; 0: never
        std::size_t delivered;
    };
    for (const Case c : {Case{0, 5}, Case{1, 1}, Case{3, 3}, Case{5, 5}}) {
        RecordingWindow window;
        bool stopped = false;
        window.onMessage = [&](UINT, WPARAM) {
            if (static_cast<int>(window.log.size()) == c.stopAfter) stopped = true;
        };
        const BYTE bytes[5] = {0x00, 0xFF, 0x10, 0x7F, 0x80};
        auto isStopped = [](void* flag) { return *static_cast<bool*>(flag); };
        std::atomic<long> delivered{-1};
        std::thread sender(
            [&] { delivered = static_cast<long>(window.SendByteMessages(MSG_A, bytes, 5, 9, isStopped, &stopped)); });
        ASSERT_TRUE(WaitFor([&] { return window.PendingSentMessages() == 1; })) << "one hand-off for the batch";
        EXPECT_EQ(CHeadlessWindow::RUN_DONE, window.RunUntil([&] { return delivered.load() != -1; }, kGenerousMs));
        sender.join();
        EXPECT_EQ(static_cast<long>(c.delivered), delivered.load()) << "stop after " << c.stopAfter;
        ASSERT_EQ(c.delivered, window.log.size());
        for (std::size_t i = 0; i < c.delivered; ++i) EXPECT_EQ(static_cast<WPARAM>(bytes[i]), window.log[i].wParam);
        EXPECT_TRUE(window.ranOnLoopThread);
    }
}

TEST(HeadlessLoop, SendOnTheLoopThreadRunsTheHandlerAtOnce) {
    RecordingWindow window;
    EXPECT_EQ(7, window.SendMessage(MSG_A, 3, 1));
    EXPECT_EQ(1u, window.log.size());
}

TEST(HeadlessLoop, SentMessagesGoBeforePostedOnesAndPostedKeepTheirOrder) {
    RecordingWindow window;
    window.PostMessage(MSG_B, 1, 0);
    window.PostMessage(MSG_B, 2, 0);
    std::thread sender([&] { window.SendMessage(MSG_A, 9, 0); });
    ASSERT_TRUE(WaitFor([&] { return window.PendingSentMessages() > 0; }));
    while (window.PumpOnce(0)) {
    }
    sender.join();
    ASSERT_EQ(3u, window.log.size());
    EXPECT_EQ(MSG_A, window.log[0].message);
    EXPECT_EQ(1u, window.log[1].wParam);
    EXPECT_EQ(2u, window.log[2].wParam);
}

TEST(HeadlessLoop, NestedPumpInsideAHandlerDeliversOtherMessagesBeforeTheHandlerReturns) {
    RecordingWindow window;
    std::vector<WPARAM> order;
    window.onMessage = [&](UINT, WPARAM w) {
        order.push_back(w);
        if (w == 1) {
            // A message box's nested loop: it keeps the queue moving.
            window.PostMessage(MSG_B, 2, 0);
            EXPECT_TRUE(window.PumpOnce(0));
            order.push_back(100);
        }
    };
    window.PostMessage(MSG_A, 1, 0);
    EXPECT_TRUE(window.PumpOnce(0));
    EXPECT_EQ((std::vector<WPARAM>{1, 2, 100}), order);
}

TEST(HeadlessLoop, ServiceSentMessagesReleasesABlockedSenderWithoutTouchingPostedMessages) {
    RecordingWindow window;
    window.PostMessage(MSG_B, 1, 0);
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        window.SendMessage(MSG_A, 5, 0);
        returned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return window.PendingSentMessages() > 0; }));
    window.ServiceSentMessages();
    sender.join();
    EXPECT_TRUE(returned);
    ASSERT_EQ(1u, window.log.size());
    EXPECT_EQ(MSG_A, window.log[0].message);
}

TEST(HeadlessLoop, VirtualTimersFireInTimeOrderWithTheClockAtTheirDueTime) {
    RecordingWindow window(LoopClock::Virtual);
    window.SetTimer(1, 30);
    window.SetTimer(2, 50);
    window.AdvanceVirtual(100);
    std::vector<std::pair<WPARAM, std::int64_t>> fired;
    for (const Received& r : window.log) {
        EXPECT_EQ(static_cast<UINT>(WM_TIMER), r.message);
        fired.emplace_back(r.wParam, r.atMs);
    }
    const std::vector<std::pair<WPARAM, std::int64_t>> expected{{1, 30}, {2, 50}, {1, 60}, {1, 90}, {2, 100}};
    EXPECT_EQ(expected, fired);
    EXPECT_EQ(100, window.NowMs());
}

TEST(HeadlessLoop, RearmingRestartsThePeriodAndKillStopsTheTimer) {
    RecordingWindow window(LoopClock::Virtual);
    window.SetTimer(3, 30);
    window.AdvanceVirtual(20);
    window.SetTimer(3, 30);  // restarts: due at 50, not 30
    window.AdvanceVirtual(29);
    EXPECT_TRUE(window.log.empty());
    window.AdvanceVirtual(1);
    ASSERT_EQ(1u, window.log.size());
    EXPECT_EQ(50, window.log[0].atMs);
    EXPECT_TRUE(window.KillTimer(3));
    EXPECT_FALSE(window.KillTimer(3));
    window.AdvanceVirtual(1000);
    EXPECT_EQ(1u, window.log.size());
}

TEST(HeadlessLoop, AOneShotTimerKilledInItsHandlerFiresOnceAndAnotherArmedThereFiresLater) {
    RecordingWindow window(LoopClock::Virtual);
    window.onMessage = [&](UINT message, WPARAM id) {
        if (message != WM_TIMER) return;
        window.KillTimer(id);
        if (id == 1) window.SetTimer(2, 60);
    };
    window.SetTimer(1, 30);
    window.AdvanceVirtual(500);
    ASSERT_EQ(2u, window.log.size());
    EXPECT_EQ(30, window.log[0].atMs);
    EXPECT_EQ(2u, window.log[1].wParam);
    EXPECT_EQ(90, window.log[1].atMs);
}

TEST(HeadlessLoop, RealClockTimerExpiresThroughThePump) {
    RecordingWindow window;
    window.SetTimer(4, 5);
    EXPECT_EQ(CHeadlessWindow::RUN_DONE, window.RunUntil([&] { return !window.log.empty(); }, kGenerousMs));
    EXPECT_EQ(static_cast<UINT>(WM_TIMER), window.log[0].message);
    EXPECT_EQ(4u, window.log[0].wParam);
}

TEST(HeadlessLoop, RunUntilReportsTimeoutAndQuitFromAnotherThread) {
    RecordingWindow window;
    EXPECT_EQ(CHeadlessWindow::RUN_TIMEOUT, window.RunUntil([] { return false; }, 20));
    std::thread quitter([&] { window.Quit(3); });
    EXPECT_EQ(CHeadlessWindow::RUN_QUIT, window.RunUntil([] { return false; }, kGenerousMs));
    quitter.join();
    EXPECT_EQ(3, window.Run());  // already quitting: returns at once with the code
    window.ResetQuit();
    EXPECT_FALSE(window.IsQuitting());
}

TEST(HeadlessLoop, DestroyingTheLoopReleasesABlockedSenderWithZero) {
    auto window = std::make_unique<RecordingWindow>();
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] { result = window->SendMessage(MSG_A, 5, 0); });
    ASSERT_TRUE(WaitFor([&] { return window->PendingSentMessages() > 0; }));
    window.reset();
    sender.join();
    EXPECT_EQ(0, result.load());
}

}  // namespace
