// The headless loop: synchronous sends across threads, posting, nested pumping, timers on the virtual
// clock and the loop's end.
#include "platform/HeadlessLoop.h"
#include "tests/platform/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Both values lie above WM_USER, so neither can be mistaken for WM_TIMER, which reaches the same
// handler.
constexpr UINT MSG_A = WM_USER + 100;
constexpr UINT MSG_B = WM_USER + 101;
constexpr int kGenerousMs = 10000;  // a limit that only a hang reaches

// One handled message together with the loop's clock reading on entry to the handler, which is
// virtual time when the window was built on the virtual clock.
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
    void ByteBatchDone(std::size_t delivered, std::size_t count) override {
        batchEnds.emplace_back(delivered, count);
        batchEndAfter.push_back(log.size());
    }

    std::vector<Received> log;
    std::vector<std::pair<std::size_t, std::size_t>> batchEnds;  // (delivered, count) of each batch's end
    std::vector<std::size_t> batchEndAfter;                      // messages handled before each end
    std::function<void(UINT, WPARAM)> onMessage;
    bool ranOnLoopThread = true;
};

TEST(HeadlessLoop, SendFromAnotherThreadWaitsForTheHandlerOnTheLoopThreadAndReturnsItsResult) {
    RecordingWindow window;
    // -1 means "not returned yet"; the handler's answer here is 42, so the two cannot be confused.
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] { result = window.SendMessage(MSG_A, 20, 2); });
    // The loop has to run before the join: the sender is blocked until its message is handled, and
    // joining first would hang.
    EXPECT_EQ(CHeadlessWindow::RUN_DONE, window.RunUntil([&] { return result.load() != -1; }, kGenerousMs));
    sender.join();
    EXPECT_EQ(42, result.load());
    ASSERT_EQ(1u, window.log.size());
    EXPECT_TRUE(window.ranOnLoopThread);
}

TEST(HeadlessLoop, AByteBatchFromAnotherThreadIsTakenAtOnceAndDispatchedBytePerMessageUntilStopped) {
    // The sender does not wait for the handlers; the stop is asked before each byte, so a handler that
    // stops ends the batch after its own byte. stopBefore: the stop is already set when the loop
    // comes to the batch.
    struct Case {
        int stopAfter;  // the handler of this byte (1-based) stops; 0: never
        bool stopBefore;
        std::size_t delivered;
    };
    for (const Case c :
         {Case{0, false, 5}, Case{1, false, 1}, Case{3, false, 3}, Case{5, false, 5}, Case{0, true, 0}}) {
        RecordingWindow window;
        bool stopped = false;
        window.onMessage = [&](UINT, WPARAM) {
            if (static_cast<int>(window.log.size()) == c.stopAfter) stopped = true;
        };
        const BYTE bytes[5] = {0x00, 0xFF, 0x10, 0x7F, 0x80};
        auto isStopped = [](void* flag) { return *static_cast<bool*>(flag); };
        std::size_t taken = 0;
        std::thread sender([&] { taken = window.HandOverBytes(MSG_A, bytes, 5, 9, isStopped, &stopped); });
        sender.join();
        EXPECT_EQ(5u, taken);
        EXPECT_TRUE(window.log.empty());
        EXPECT_EQ(1u, window.PendingSentMessages()) << "one hand-off for the batch";
        stopped = c.stopBefore;
        while (window.PumpOnce(0)) {
        }
        EXPECT_EQ(0u, window.PendingSentMessages());
        ASSERT_EQ(c.delivered, window.log.size()) << "stop after " << c.stopAfter;
        for (std::size_t i = 0; i < c.delivered; ++i) EXPECT_EQ(static_cast<WPARAM>(bytes[i]), window.log[i].wParam);
        EXPECT_TRUE(window.ranOnLoopThread);
        // The host hears the batch's end once, after its last delivered byte; a batch of which
        // nothing was delivered has no end to tell.
        if (c.delivered == 0) {
            EXPECT_TRUE(window.batchEnds.empty());
        } else {
            ASSERT_EQ(1u, window.batchEnds.size()) << "stop after " << c.stopAfter;
            EXPECT_EQ(std::make_pair(c.delivered, std::size_t(5)), window.batchEnds[0]);
            EXPECT_EQ(c.delivered, window.batchEndAfter[0]);
        }
    }
}

TEST(HeadlessLoop, ByteBatchesKeepTheirOrderWithSentAndPostedMessagesAndThroughANestedPump) {
    // Batches larger than the queue wait for room; a message sent or posted after a batch comes after
    // its bytes; a handler's nested pump goes on with the same batch, not the next one.
    RecordingWindow window;
    std::vector<WPARAM> order;
    bool nested = false;
    window.onMessage = [&](UINT message, WPARAM w) {
        order.push_back(message == MSG_A ? w : 1000 + w);
        if (message == MSG_A && w == 3 && !nested) {
            nested = true;
            EXPECT_TRUE(window.PumpOnce(0));
        }
    };
    std::vector<BYTE> big(CHeadlessWindow::BYTE_QUEUE_SIZE + 1000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i % 251);
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const BYTE first[4] = {1, 2, 3, 4};
        window.HandOverBytes(MSG_A, first, 4, 0, nullptr, nullptr);
        window.PostMessage(MSG_B, 1, 0);
        window.HandOverBytes(MSG_A, big.data(), big.size(), 0, nullptr, nullptr);
        window.SendMessage(MSG_B, 2, 0);
        done = true;
    });
    EXPECT_EQ(CHeadlessWindow::RUN_DONE, window.RunUntil([&] { return done.load(); }, kGenerousMs));
    sender.join();
    std::vector<WPARAM> expected{1, 2, 3, 4, 1001};
    for (const BYTE b : big) expected.push_back(b);
    expected.push_back(1002);
    EXPECT_EQ(expected, order);
    // The first batch, finished by the nested pump, ends once, after its fourth byte; the large one
    // ends once for each piece the queue took, every piece whole.
    ASSERT_GE(window.batchEnds.size(), 3u);
    EXPECT_EQ(std::make_pair(std::size_t(4), std::size_t(4)), window.batchEnds[0]);
    EXPECT_EQ(4u, window.batchEndAfter[0]);
    std::size_t ended = 0;
    for (const auto& end : window.batchEnds) {
        EXPECT_EQ(end.first, end.second);
        ended += end.first;
    }
    EXPECT_EQ(4 + big.size(), ended);
}

TEST(HeadlessLoop, ADueTimerAndQueuedBytesAreHandledInTheOrderOfTime) {
    // Bytes that came before a timer fell due go first (the line was not quiet when it fell due); a
    // timer due before the bytes came goes first, so a queue that never empties cannot hold it back.
    for (const bool bytesFirst : {true, false}) {
        RecordingWindow window;
        const BYTE byte = 0x33;
        auto queue = [&] { std::thread([&] { window.HandOverBytes(MSG_A, &byte, 1, 0, nullptr, nullptr); }).join(); };
        if (bytesFirst) queue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        window.SetTimer(6, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the timer is due
        if (!bytesFirst) queue();
        ASSERT_TRUE(window.PumpOnce(0));
        ASSERT_EQ(1u, window.log.size());
        EXPECT_EQ(bytesFirst ? MSG_A : static_cast<UINT>(WM_TIMER), window.log[0].message) << bytesFirst;
    }
}

TEST(HeadlessLoop, TheEmptyBatchWaitsUntilTheBatchesBeforeItAreHandledOrDropped) {
    RecordingWindow window;
    bool stopped = false;
    auto isStopped = [](void* flag) { return *static_cast<bool*>(flag); };
    const BYTE bytes[3] = {7, 8, 9};
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        window.HandOverBytes(MSG_A, bytes, 3, 0, isStopped, &stopped);
        window.HandOverBytes(MSG_A, bytes, 3, 0, isStopped, &stopped);
        window.DrainBytes();
        returned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return window.PendingSentMessages() == 2; }));
    EXPECT_FALSE(returned.load());
    window.onMessage = [&](UINT, WPARAM) { stopped = true; };  // the first byte stops the port
    window.ServiceSentMessages();
    sender.join();
    EXPECT_TRUE(returned.load());
    ASSERT_EQ(1u, window.log.size()) << "the rest of both batches is dropped";
    EXPECT_EQ(0u, window.PendingSentMessages());
}

TEST(HeadlessLoop, SendOnTheLoopThreadRunsTheHandlerAtOnce) {
    RecordingWindow window;
    // Nothing pumps here, so a send that queued itself and waited for the loop would hang.
    EXPECT_EQ(7, window.SendMessage(MSG_A, 3, 1));
    EXPECT_EQ(1u, window.log.size());
}

TEST(HeadlessLoop, SentMessagesGoBeforePostedOnesAndPostedKeepTheirOrder) {
    RecordingWindow window;
    window.PostMessage(MSG_B, 1, 0);
    window.PostMessage(MSG_B, 2, 0);
    std::thread sender([&] { window.SendMessage(MSG_A, 9, 0); });
    // The send must be queued before pumping starts, otherwise a posted message could rightly be
    // handled first.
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
            // Handles message 2 completely before 100 is recorded. Message 2 does not pump again,
            // as just w == 1 does, so the nesting ends there.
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
    // The posted MSG_B has not run, although it was queued before the send.
    ASSERT_EQ(1u, window.log.size());
    EXPECT_EQ(MSG_A, window.log[0].message);
}

TEST(HeadlessLoop, VirtualTimersFireInTimeOrderWithTheClockAtTheirDueTime) {
    RecordingWindow window(LoopClock::Virtual);
    window.SetTimer(1, 30);
    window.SetTimer(2, 50);
    // The end of the span is included: timer 1 fires at 30, 60 and 90, timer 2 at 50 and at
    // exactly 100.
    window.AdvanceVirtual(100);
    std::vector<std::pair<WPARAM, std::int64_t>> fired;
    for (const Received& r : window.log) {
        EXPECT_EQ(static_cast<UINT>(WM_TIMER), r.message);
        // The recorded time shows that the clock stops at each due time; a clock that jumped
        // straight to the end would record 100 for all five.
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
    // 20 + 29 = 49, one short of the new due time and well past the old one at 30.
    window.AdvanceVirtual(29);
    EXPECT_TRUE(window.log.empty());
    window.AdvanceVirtual(1);
    ASSERT_EQ(1u, window.log.size());
    EXPECT_EQ(50, window.log[0].atMs);
    EXPECT_TRUE(window.KillTimer(3));
    // The result tells whether a timer was armed: true for the first kill, false once it is gone.
    EXPECT_FALSE(window.KillTimer(3));
    window.AdvanceVirtual(1000);
    EXPECT_EQ(1u, window.log.size());
}

TEST(HeadlessLoop, AOneShotTimerKilledInItsHandlerFiresOnceAndAnotherArmedThereFiresLater) {
    RecordingWindow window(LoopClock::Virtual);
    window.onMessage = [&](UINT message, WPARAM id) {
        if (message != WM_TIMER) return;
        // Timers repeat until killed; without this the 30 ms timer would fire 16 times within the
        // 500 ms.
        window.KillTimer(id);
        // Armed while the clock stands at 30, so it is due at 30 + 60 = 90, still within the same
        // advance.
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
    // The real clock depends on scheduling, so the message and its id are checked but not the
    // time.
    EXPECT_EQ(CHeadlessWindow::RUN_DONE, window.RunUntil([&] { return !window.log.empty(); }, kGenerousMs));
    EXPECT_EQ(static_cast<UINT>(WM_TIMER), window.log[0].message);
    EXPECT_EQ(4u, window.log[0].wParam);
}

TEST(HeadlessLoop, RunUntilReportsTimeoutAndQuitFromAnotherThread) {
    RecordingWindow window;
    EXPECT_EQ(CHeadlessWindow::RUN_TIMEOUT, window.RunUntil([] { return false; }, 20));
    // The quit may arrive before or during the next RunUntil; the expected outcome is the same.
    std::thread quitter([&] { window.Quit(3); });
    EXPECT_EQ(CHeadlessWindow::RUN_QUIT, window.RunUntil([] { return false; }, kGenerousMs));
    quitter.join();
    EXPECT_EQ(3, window.Run());  // already quitting: returns at once with the code
    // The quit state outlasts both runs above and ends only with this call.
    window.ResetQuit();
    EXPECT_FALSE(window.IsQuitting());
}

TEST(HeadlessLoop, DestroyingTheLoopReleasesEverySenderAndDropsWhatIsQueued) {
    // A sender blocked in SendMessage gets 0; one waiting for room in a full byte queue gets the part
    // it had queued. Nothing is handled.
    auto window = std::make_unique<RecordingWindow>();
    RecordingWindow* loop = window.get();
    std::atomic<LRESULT> result{-1};
    std::atomic<long> taken{-1};
    const std::vector<BYTE> bytes(CHeadlessWindow::BYTE_QUEUE_SIZE + 10, 0x42);
    std::thread sent([&] { result = loop->SendMessage(MSG_A, 5, 0); });
    ASSERT_TRUE(WaitFor([&] { return loop->PendingSentMessages() == 1; }));
    std::thread full(
        [&] { taken = long(loop->HandOverBytes(MSG_A, bytes.data(), bytes.size(), 0, nullptr, nullptr)); });
    ASSERT_TRUE(WaitFor([&] { return loop->PendingSentMessages() == 2; }));  // the first part is queued
    EXPECT_EQ(-1, taken.load()) << "it waits for room";
    window.reset();
    sent.join();
    full.join();
    EXPECT_EQ(0, result.load());
    EXPECT_EQ(long(CHeadlessWindow::BYTE_QUEUE_SIZE), taken.load());
}

}  // namespace
