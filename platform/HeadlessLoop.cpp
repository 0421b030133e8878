// CHeadlessWindow: the message queue, synchronous sends, timers and the two clocks of the headless loop.
#include "platform/HeadlessLoop.h"

#include <algorithm>
#include <cassert>

struct CHeadlessWindow::SentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::uint64_t after = 0;  // the byte batches queued before it
    LRESULT result = 0;
    bool done = false;
};

namespace {
// While a RunUntil condition may change without a message (another thread's state), it is looked at
// at least this often.
constexpr int kConditionPollMs = 10;
}  // namespace

CHeadlessWindow::CHeadlessWindow(LoopClock clock)
    : m_clock(clock), m_start(std::chrono::steady_clock::now()), m_thread(std::this_thread::get_id()) {}

CHeadlessWindow::~CHeadlessWindow() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closing = true;
        for (const auto& sent : m_sent) sent->done = true;  // their senders get 0
        m_sent.clear();
        m_ring.Clear();  // queued bytes are dropped
    }
    m_sentDone.notify_all();
    m_space.notify_all();
    // A sender still inside a call touches this object: wait until the last one has left. Each has
    // been told, so this is short.
    while (m_activeSenders.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void CHeadlessWindow::BindToCurrentThread() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_thread = std::this_thread::get_id();
}

bool CHeadlessWindow::IsLoopThread() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_thread == std::this_thread::get_id();
}

LRESULT CHeadlessWindow::WindowProc(UINT, WPARAM, LPARAM) { return 0; }

LRESULT CHeadlessWindow::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsLoopThread()) return WindowProc(message, wParam, lParam);
    auto sent = std::make_shared<SentMessage>();
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    return WaitForLoop(sent);
}

bool CHeadlessWindow::ByteBatchStopped(bool (*stopped)(void*), void* context) {
    return stopped != nullptr && stopped(context);
}

void CHeadlessWindow::ByteBatchDone(std::size_t, std::size_t) {}

std::size_t CHeadlessWindow::HandOverBytes(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam,
                                           bool (*stopped)(void*), void* context) {
    if (!IsLoopThread()) return QueueBytes(message, bytes, count, lParam, stopped, context);
    std::size_t done = 0;
    for (; done < count; ++done) {
        if (ByteBatchStopped(stopped, context)) break;
        WindowProc(message, static_cast<WPARAM>(bytes[done]), lParam);
    }
    if (done > 0) ByteBatchDone(done, count);
    return done;
}

std::size_t CHeadlessWindow::QueueBytes(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam,
                                        bool (*stopped)(void*), void* context) {
    const std::int64_t now = NowMs();
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_closing) return 0;
    m_activeSenders.fetch_add(1, std::memory_order_relaxed);
    std::size_t taken = 0;
    bool wake = false;
    while (taken < count) {
        if (m_ring.Full()) {
            // Full: the loop is behind. It is awake (it sleeps only with nothing queued) or about to be.
            if (wake) m_wake.notify_one();
            wake = false;
            ++m_spaceWaiters;
            m_space.wait(hold, [this] { return m_closing || !m_ring.Full(); });
            --m_spaceWaiters;
            if (m_closing) break;
        }
        taken += m_ring.Push(message, lParam, stopped, context, bytes + taken, count - taken, now);
        // Only a sleeping loop is woken, once: a busy one finds the batch before it sleeps.
        if (m_loopWaiting) {
            m_loopWaiting = false;
            wake = true;
        }
    }
    hold.unlock();
    if (wake) m_wake.notify_one();
    m_activeSenders.fetch_sub(1, std::memory_order_release);  // the last touch of this object
    return taken;
}

void CHeadlessWindow::DrainBytes() {
    if (IsLoopThread()) return;
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_closing) return;
    m_activeSenders.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t target = m_ring.Queued();
    ++m_spaceWaiters;
    // The loop sleeps only with nothing queued, so a batch still queued has an awake loop behind it.
    m_space.wait(hold, [&] { return m_closing || m_ring.Done() >= target; });
    --m_spaceWaiters;
    hold.unlock();
    m_activeSenders.fetch_sub(1, std::memory_order_release);
}

LRESULT CHeadlessWindow::WaitForLoop(const std::shared_ptr<SentMessage>& sent) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_closing) return 0;
    m_activeSenders.fetch_add(1, std::memory_order_relaxed);
    sent->after = m_ring.Queued();
    m_sent.push_back(sent);
    if (m_loopWaiting) {
        m_loopWaiting = false;
        m_wake.notify_one();
    }
    m_sentDone.wait(hold, [&sent] { return sent->done; });
    const LRESULT result = sent->result;
    hold.unlock();
    m_activeSenders.fetch_sub(1, std::memory_order_release);
    return result;
}

std::size_t CHeadlessWindow::PendingSentMessages() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sent.size() + m_ring.Batches();
}

bool CHeadlessWindow::BytesQueuedBy(std::int64_t ms) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_ring.Empty() && m_ring.Oldest().queuedMs <= ms;
}

BOOL CHeadlessWindow::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closing) return FALSE;
        m_posted.push_back(Posted{message, wParam, lParam, m_ring.Queued()});
        wake = m_loopWaiting;
        m_loopWaiting = false;
        // Told under the lock: a poster is not counted as a sender, and the loop may be destroyed as
        // soon as the lock is let go.
        if (wake) m_wake.notify_one();
    }
    return TRUE;
}

bool CHeadlessWindow::RunOneSent() {
    std::shared_ptr<SentMessage> sent;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_sent.empty() || m_sent.front()->after > m_ring.Done()) return false;
        sent = m_sent.front();
        m_sent.pop_front();
    }
    const LRESULT result = WindowProc(sent->message, sent->wParam, sent->lParam);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        sent->result = result;
        sent->done = true;
    }
    // Told after the lock is let go, so the sender does not wake only to wait for it.
    m_sentDone.notify_all();
    return true;
}

bool CHeadlessWindow::RunOnePosted() {
    Posted posted{};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_posted.empty() || m_posted.front().after > m_ring.Done()) return false;
        posted = m_posted.front();
        m_posted.pop_front();
    }
    WindowProc(posted.message, posted.wParam, posted.lParam);
    return true;
}

bool CHeadlessWindow::RunOneByteBatch() {
    CByteBatchRing::Batch batch{};
    std::uint64_t serial = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_ring.Empty()) return false;
        batch = m_ring.Oldest();
        serial = m_ring.Done();
    }
    // The bytes of a queued batch stay where they are until it is done: no sender writes there.
    // A nested pump inside a handler goes on from m_bytePos and may finish the batch itself; the one
    // that finishes it tells the host.
    const std::int64_t outerArrivalMs = m_batchArrivalMs;
    m_batchArrivalMs = batch.queuedMs;
    while (m_ring.Done() == serial && m_bytePos < batch.count) {
        const std::size_t i = m_bytePos++;
        if (ByteBatchStopped(batch.stopped, batch.context)) {
            m_bytePos = batch.count;
            break;
        }
        ++m_byteDelivered;
        WindowProc(batch.message, static_cast<WPARAM>(m_ring.ByteOf(batch, i)), batch.lParam);
    }
    if (m_ring.Done() == serial) {
        const std::size_t delivered = m_byteDelivered;
        DropByteBatch();
        if (delivered > 0) ByteBatchDone(delivered, batch.count);
    }
    m_batchArrivalMs = outerArrivalMs;
    return true;
}

void CHeadlessWindow::DropByteBatch() {
    bool tell = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_ring.Empty()) return;  // dropped by the destructor's clean-up
        m_ring.PopOldest();
        m_bytePos = 0;
        m_byteDelivered = 0;
        tell = m_spaceWaiters > 0;
    }
    if (tell) m_space.notify_all();
}

void CHeadlessWindow::ServiceSentMessages() {
    if (!IsLoopThread()) return;
    while (RunOneSent() || RunOneByteBatch()) {
    }
}

bool CHeadlessWindow::HandleOneQueued() { return RunOneSent() || RunOnePosted() || RunOneByteBatch(); }

std::uintptr_t CHeadlessWindow::SetTimer(std::uintptr_t id, UINT elapseMs) {
    const std::int64_t period = std::max<std::int64_t>(1, elapseMs);
    const std::int64_t now = NowMs();
    std::lock_guard<std::mutex> hold(m_lock);
    m_timers[id] = Timer{period, now + period, m_timerOrder++};
    m_wake.notify_all();
    return id;
}

BOOL CHeadlessWindow::KillTimer(std::uintptr_t id) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_timers.erase(id) > 0 ? TRUE : FALSE;
}

bool CHeadlessWindow::IsTimerArmed(std::uintptr_t id) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_timers.count(id) > 0;
}

bool CHeadlessWindow::NextTimerDue(std::int64_t* dueMs, std::uintptr_t* id) const {
    bool found = false;
    std::uint64_t order = 0;
    for (const auto& entry : m_timers) {
        const Timer& t = entry.second;
        if (!found || t.dueMs < *dueMs || (t.dueMs == *dueMs && t.order < order)) {
            found = true;
            *dueMs = t.dueMs;
            order = t.order;
            if (id != nullptr) *id = entry.first;
        }
    }
    return found;
}

bool CHeadlessWindow::FireOneDueTimer(std::int64_t now) {
    std::uintptr_t id = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::int64_t due = 0;
        if (!NextTimerDue(&due, &id) || due > now) return false;
        if (!m_ring.Empty() && m_ring.Oldest().queuedMs <= due) return false;  // its bytes came first
        Timer& t = m_timers[id];
        // Virtual time keeps an exact period; real time never piles up expiries after a late wake.
        t.dueMs = m_clock == LoopClock::Virtual ? due + t.periodMs : now + t.periodMs;
        t.order = m_timerOrder++;
    }
    WindowProc(WM_TIMER, static_cast<WPARAM>(id), 0);
    return true;
}

bool CHeadlessWindow::PumpOnce(int timeoutMs) {
    using clock = std::chrono::steady_clock;
    const bool unlimited = timeoutMs < 0;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
    for (;;) {
        // A due timer and the byte batches go in time order: the bytes that came before the timer was
        // due first (they show the line was not quiet), and a line that never pauses, which keeps
        // the queue full, still does not hold the timers back.
        if (RunOneSent() || RunOnePosted()) return true;
        if (m_clock == LoopClock::Real && FireOneDueTimer(NowMs())) return true;
        if (RunOneByteBatch()) return true;

        std::unique_lock<std::mutex> hold(m_lock);
        if (m_quit || m_closing) return false;
        if (!m_sent.empty() || !m_posted.empty() || !m_ring.Empty()) continue;
        clock::time_point until = deadline;
        std::int64_t due = 0;
        const bool timer = m_clock == LoopClock::Real && NextTimerDue(&due, nullptr);
        if (timer) {
            const clock::time_point timerAt = m_start + std::chrono::milliseconds(due);
            if (unlimited || timerAt < until) until = timerAt;
        }
        m_loopWaiting = true;
        if (!unlimited || timer) {
            if (clock::now() >= until) {
                m_loopWaiting = false;
                if (timer && until != deadline) continue;  // the timer is due: fire it
                return false;
            }
            m_wake.wait_until(hold, until);
        } else {
            m_wake.wait(hold);
        }
        m_loopWaiting = false;
    }
}

int CHeadlessWindow::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (done()) return RUN_DONE;
        if (IsQuitting()) return RUN_QUIT;
        int slice = kConditionPollMs;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0) return RUN_TIMEOUT;
            slice = static_cast<int>(std::min<std::int64_t>(left, kConditionPollMs));
        }
        PumpOnce(slice);
    }
}

int CHeadlessWindow::Run() {
    while (!IsQuitting()) PumpOnce(-1);
    std::lock_guard<std::mutex> hold(m_lock);
    return m_quitCode;
}

void CHeadlessWindow::Quit(int exitCode) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_quit = true;
    m_quitCode = exitCode;
    m_loopWaiting = false;
    m_wake.notify_all();
}

void CHeadlessWindow::ResetQuit() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_quit = false;
    m_quitCode = 0;
}

bool CHeadlessWindow::IsQuitting() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_quit;
}

std::int64_t CHeadlessWindow::NowMs() const {
    if (m_clock == LoopClock::Virtual) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_virtualNowMs;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
}

void CHeadlessWindow::AdvanceVirtual(std::int64_t ms) {
    assert(m_clock == LoopClock::Virtual);
    std::int64_t target = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        target = m_virtualNowMs + std::max<std::int64_t>(0, ms);
    }
    for (;;) {
        while (HandleOneQueued()) {
        }
        std::int64_t due = 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!NextTimerDue(&due, nullptr) || due > target) {
                m_virtualNowMs = target;
                return;
            }
            m_virtualNowMs = std::max(m_virtualNowMs, due);
        }
        FireOneDueTimer(due);
    }
}
