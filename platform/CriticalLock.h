// A lock shaped like a Win32 critical section (recursive, owned by one thread at a time) with an RAII
// holder, so that every path out of a holder releases it.
#pragma once

#include <mutex>

class CCriticalLock {
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    // For std::lock_guard and friends.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_mutex;
};

class CLockHold {
public:
    explicit CLockHold(CCriticalLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~CLockHold() { m_lock.Leave(); }
    CLockHold(const CLockHold&) = delete;
    CLockHold& operator=(const CLockHold&) = delete;

private:
    CCriticalLock& m_lock;
};
