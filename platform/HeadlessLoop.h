// The headless message loop: a window-like message target run on one thread, with synchronous
// SendMessage from other threads, an asynchronous queue for received bytes, PostMessage and
// SetTimer/KillTimer, on a real or a virtual clock.
#pragma once

#include "platform/ByteBatchRing.h"
#include "platform/MessageTarget.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Which clock drives the timers: the steady clock, or a clock that moves only by AdvanceVirtual()
// (tests own time, so no test sleeps to wait for a timer).
enum class LoopClock { Real, Virtual };

class CHeadlessWindow : public CMessageTarget {
public:
    // RunUntil results.
    static constexpr int RUN_DONE = 0;     // the condition came true
    static constexpr int RUN_TIMEOUT = 1;  // the (real-time) limit ran out first
    static constexpr int RUN_QUIT = 2;     // Quit() was called

    // The loop belongs to the constructing thread; BindToCurrentThread() hands it to another one.
    explicit CHeadlessWindow(LoopClock clock = LoopClock::Real);
    ~CHeadlessWindow() override;
    CHeadlessWindow(const CHeadlessWindow&) = delete;
    CHeadlessWindow& operator=(const CHeadlessWindow&) = delete;

    void BindToCurrentThread();
    bool IsLoopThread() const;

    // The handler; runs only on the loop's thread. The default returns 0.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // From the loop's thread the handler runs at once; from any other thread the call waits until the
    // loop's thread has run it, and returns its result (0 if the loop is destroyed first).
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The hand-off of received bytes (see CMessageTarget). From another thread the bytes are copied
    // into the loop's own queue (BYTE_QUEUE_SIZE bytes) and the call returns at once with the count
    // taken: all of them, unless the loop is destroyed first. Only when the queue is full does the
    // sender wait, for room, so nothing is lost and the queue stays bounded. The loop's thread
    // handles the bytes later, one message per byte, in the order they were handed over, asking
    // ByteBatchStopped before each byte: once it says true, the rest of that batch is dropped.
    // Messages sent or posted after a batch are handled after it. On the loop's own thread the bytes
    // are handled at once.
    std::size_t HandOverBytes(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam, bool (*stopped)(void*),
                              void* context) override;
    // From another thread: waits until every batch queued before the call is handled or dropped.
    // On the loop's own thread nothing is outstanding.
    void DrainBytes() override;
    // Runs every message that another thread is blocked on in SendMessage, and every queued byte
    // batch, so that a sender waiting for room goes on (loop thread only). Posted messages wait.
    void ServiceSentMessages() override;
    // How many sent messages and byte batches wait for the loop's thread right now.
    std::size_t PendingSentMessages() const;
    static constexpr std::size_t BYTE_QUEUE_SIZE = CByteBatchRing::BYTES;
    // Whether bytes queued at or before the loop's time ms still wait to be handled: a line judged
    // quiet by the clock alone may not be.
    bool BytesQueuedBy(std::int64_t ms) const;
    // While a byte is handled: the loop's time at which its sender handed it over (a queued batch's
    // time, the moment its bytes were read), however late the loop got to it. Otherwise now.
    std::int64_t ByteArrivalMs() const { return m_batchArrivalMs >= 0 ? m_batchArrivalMs : NowMs(); }
    // Queues a message for the loop's thread; any thread. FALSE once the loop is being destroyed.
    BOOL PostMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Timers as on Windows: periodic until killed; arming an armed id restarts its period; an expiry
    // is delivered as WM_TIMER (wParam = id), at most one pending per id. Loop thread only.
    std::uintptr_t SetTimer(std::uintptr_t id, UINT elapseMs);
    BOOL KillTimer(std::uintptr_t id);
    bool IsTimerArmed(std::uintptr_t id) const;

    // Handles one thing (sent messages first, then posted ones, then one due timer), waiting up to
    // timeoutMs (real time) for something to arrive. Returns true if something was handled. May be
    // called from inside a handler (a nested loop, as a message box runs).
    bool PumpOnce(int timeoutMs);
    // Pumps until done() is true (checked before each wait), Quit() is called, or timeoutMs of real
    // time have passed (a negative limit: none). Returns RUN_DONE, RUN_TIMEOUT or RUN_QUIT.
    int RunUntil(const std::function<bool()>& done, int timeoutMs);
    // Pumps until Quit(); returns the code given to Quit().
    int Run();
    // Any thread: makes the running RunUntil/Run return RUN_QUIT; later calls return at once until
    // ResetQuit().
    void Quit(int exitCode = 0);
    void ResetQuit();
    bool IsQuitting() const;

    // The loop's clock in milliseconds (virtual: starts at 0).
    std::int64_t NowMs() const;
    // Virtual clock only, loop thread only: moves the clock forward by ms, delivering each timer that
    // falls due on the way, in time order, with the clock standing at its due time. Messages already
    // queued are handled before each timer, as a real loop would.
    void AdvanceVirtual(std::int64_t ms);

protected:
    // Asked on the loop's thread before each byte of a batch. True drops this byte and the rest of
    // the batch. The default asks the sender's stopped(context).
    virtual bool ByteBatchStopped(bool (*stopped)(void*), void* context);
    // The end of a batch, on the loop's thread, once the handler of its last delivered byte has
    // returned: delivered of its count bytes (0 < delivered <= count; fewer when a stop dropped the
    // rest). The default does nothing.
    virtual void ByteBatchDone(std::size_t delivered, std::size_t count);

private:
    struct SentMessage;
    struct Timer {
        std::int64_t periodMs;
        std::int64_t dueMs;
        std::uint64_t order;  // arming order: ties at the same due time go first-armed first
    };
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::uint64_t after;  // the byte batches queued before it
    };
    LRESULT WaitForLoop(const std::shared_ptr<SentMessage>& sent);  // a sender's hand-off; other threads
    std::size_t QueueBytes(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam, bool (*stopped)(void*),
                           void* context);  // other threads
    bool RunOneSent();                      // one message a sender waits on, once the batches before it are done
    bool RunOnePosted();                    // likewise one posted message
    bool RunOneByteBatch();                 // the oldest queued batch, byte by byte; false if none
    void DropByteBatch();                   // the oldest batch is done
    bool HandleOneQueued();                 // one sent or posted message or byte batch; false if none
    // The earliest timer due by now, unless a byte batch queued no later than it waits: time order.
    bool FireOneDueTimer(std::int64_t now);
    bool NextTimerDue(std::int64_t* dueMs, std::uintptr_t* id) const;  // caller holds m_lock

    const LoopClock m_clock;
    const std::chrono::steady_clock::time_point m_start;
    std::int64_t m_virtualNowMs = 0;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;      // something to handle, or Quit(); only the loop's thread waits
    std::condition_variable m_sentDone;  // a sent message was handled, or the loop is being destroyed
    std::condition_variable m_space;     // a byte batch was done, or the loop is being destroyed
    bool m_loopWaiting = false;          // the loop's thread waits on m_wake: a new arrival wakes it
    int m_spaceWaiters = 0;              // senders waiting on m_space
    // Threads inside a call that touches this object; the destructor waits until none is left.
    // Counted up under m_lock, down as a sender's very last touch of this object.
    std::atomic<int> m_activeSenders{0};
    std::deque<std::shared_ptr<SentMessage>> m_sent;
    std::deque<Posted> m_posted;
    CByteBatchRing m_ring;  // the queued bytes; popped by the loop's thread only, under m_lock
    // How far the oldest batch has been handled, and how many of its bytes were delivered (loop's
    // thread): a nested pump inside a handler goes on with the same batch, so its bytes stay in order.
    std::size_t m_bytePos = 0;
    std::size_t m_byteDelivered = 0;
    std::int64_t m_batchArrivalMs = -1;  // the queued time of the batch being handled, -1: none
    std::map<std::uintptr_t, Timer> m_timers;
    std::uint64_t m_timerOrder = 0;
    bool m_quit = false;
    int m_quitCode = 0;
    bool m_closing = false;
    std::thread::id m_thread;
};
