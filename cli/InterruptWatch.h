// Ctrl-C (and SIGTERM and SIGHUP on POSIX) turned into a call on an ordinary thread, where the loop can be told
// to stop: a signal handler itself may do almost nothing. One backend per platform.
#pragma once

#include <functional>
#include <memory>

class CInterruptWatch {
public:
    // Create it before any other thread, so that every thread inherits the blocked signals (POSIX).
    explicit CInterruptWatch(std::function<void()> onInterrupt);
    ~CInterruptWatch();
    CInterruptWatch(const CInterruptWatch&) = delete;
    CInterruptWatch& operator=(const CInterruptWatch&) = delete;

    bool Interrupted() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
