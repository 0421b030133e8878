// The headless message loop: a window-like message target run on one thread, with synchronous
// SendMessage from other threads, PostMessage and SetTimer/KillTimer, on a real or a virtual clock.
#pragma once

#include "platform/MessageTarget.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#ifndef _WIN32
constexpr UINT WM_TIMER = 0x0113;
#endif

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
    // The batch form of SendMessage for received bytes (see CMessageTarget).
    // From another thread the whole batch crosses to the loop's thread in one hand-off and is handled
    // there one message per byte, in order, with the stop asked before each byte.
    std::size_t SendByteMessages(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam,
                                 bool (*stopped)(void*), void* context) override;
    // Runs every message that another thread is blocked on in SendMessage (loop thread only).
    void ServiceSentMessages() override;
    // How many senders are blocked waiting for the loop's thread right now.
    std::size_t PendingSentMessages() const;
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
    };

    LRESULT Deliver(SentMessage& sent);  // runs a sent message (or batch) on the loop's thread
    LRESULT WaitForLoop(const std::shared_ptr<SentMessage>& sent);  // a sender's hand-off; other threads
    bool RunOneSent();                                              // one message a sender waits on; false if none
    bool HandleOneQueued();                                         // one sent or posted message; false if none
    bool FireOneDueTimer(std::int64_t now);
    bool NextTimerDue(std::int64_t* dueMs, std::uintptr_t* id) const;  // caller holds m_lock

    const LoopClock m_clock;
    const std::chrono::steady_clock::time_point m_start;
    std::int64_t m_virtualNowMs = 0;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;      // something to handle, or Quit()
    std::condition_variable m_sentDone;  // a sent message was handled, or a sender left
    int m_activeSenders = 0;
    std::deque<std::shared_ptr<SentMessage>> m_sent;
    std::deque<Posted> m_posted;
    std::map<std::uintptr_t, Timer> m_timers;
    std::uint64_t m_timerOrder = 0;
    bool m_quit = false;
    int m_quitCode = 0;
    bool m_closing = false;
    std::thread::id m_thread;
};
