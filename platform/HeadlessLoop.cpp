// CHeadlessWindow: the message queue, synchronous sends, timers and the two clocks of the headless loop.
#include "platform/HeadlessLoop.h"

#include <algorithm>
#include <cassert>

struct CHeadlessWindow::SentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // A batch of received bytes: one message per byte, wParam the byte (bytes null: one message).
    const BYTE* bytes = nullptr;
    std::size_t count = 0;
    bool (*stopped)(void*) = nullptr;
    void* context = nullptr;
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
    std::unique_lock<std::mutex> hold(m_lock);
    m_closing = true;
    for (const auto& sent : m_sent) sent->done = true;  // their senders get 0
    m_sent.clear();
    m_sentDone.notify_all();
    // A sender still inside SendMessage touches this object: wait until the last one has left.
    m_sentDone.wait(hold, [this] { return m_activeSenders == 0; });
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

std::size_t CHeadlessWindow::SendByteMessages(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam,
                                              bool (*stopped)(void*), void* context) {
    if (count == 0) return 0;
    SentMessage batch{message, 0, lParam, bytes, count, stopped, context};
    if (IsLoopThread()) return static_cast<std::size_t>(Deliver(batch));
    return static_cast<std::size_t>(WaitForLoop(std::make_shared<SentMessage>(batch)));
}

LRESULT CHeadlessWindow::Deliver(SentMessage& sent) {
    if (sent.bytes == nullptr) return WindowProc(sent.message, sent.wParam, sent.lParam);
    std::size_t done = 0;
    for (; done < sent.count; ++done) {
        if (done > 0 && sent.stopped != nullptr && sent.stopped(sent.context)) break;
        WindowProc(sent.message, static_cast<WPARAM>(sent.bytes[done]), sent.lParam);
    }
    return static_cast<LRESULT>(done);
}

LRESULT CHeadlessWindow::WaitForLoop(const std::shared_ptr<SentMessage>& sent) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_closing) return 0;
    ++m_activeSenders;
    m_sent.push_back(sent);
    m_wake.notify_all();
    m_sentDone.wait(hold, [&sent] { return sent->done; });
    --m_activeSenders;
    const LRESULT result = sent->result;
    m_sentDone.notify_all();
    return result;
}

std::size_t CHeadlessWindow::PendingSentMessages() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sent.size();
}

BOOL CHeadlessWindow::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closing) return FALSE;
    m_posted.push_back(Posted{message, wParam, lParam});
    m_wake.notify_all();
    return TRUE;
}

bool CHeadlessWindow::RunOneSent() {
    std::shared_ptr<SentMessage> sent;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_sent.empty()) return false;
        sent = m_sent.front();
        m_sent.pop_front();
    }
    const LRESULT result = Deliver(*sent);
    std::lock_guard<std::mutex> hold(m_lock);
    sent->result = result;
    sent->done = true;
    m_sentDone.notify_all();
    return true;
}

void CHeadlessWindow::ServiceSentMessages() {
    if (!IsLoopThread()) return;
    while (RunOneSent()) {
    }
}

bool CHeadlessWindow::HandleOneQueued() {
    if (RunOneSent()) return true;
    Posted posted{};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_posted.empty()) return false;
        posted = m_posted.front();
        m_posted.pop_front();
    }
    WindowProc(posted.message, posted.wParam, posted.lParam);
    return true;
}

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
        if (HandleOneQueued()) return true;
        if (m_clock == LoopClock::Real && FireOneDueTimer(NowMs())) return true;

        std::unique_lock<std::mutex> hold(m_lock);
        if (m_quit || m_closing) return false;
        if (!m_sent.empty() || !m_posted.empty()) continue;
        clock::time_point until = deadline;
        std::int64_t due = 0;
        const bool timer = m_clock == LoopClock::Real && NextTimerDue(&due, nullptr);
        if (timer) {
            const clock::time_point timerAt = m_start + std::chrono::milliseconds(due);
            if (unlimited || timerAt < until) until = timerAt;
        }
        if (!unlimited || timer) {
            if (clock::now() >= until) {
                if (timer && until != deadline) continue;  // the timer is due: fire it
                return false;
            }
            m_wake.wait_until(hold, until);
        } else {
            m_wake.wait(hold);
        }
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
