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
    // The first signal that came (POSIX: SIGINT, SIGTERM, SIGHUP), 0 for none or for Windows'
    // console events, which have no signal to raise again.
    int Signal() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// After the clean-up and the result: ends the process by the signal with its default action, so that
// the shell that started it sees the death by that signal (and a loop in it stops). Returns where
// there is no such signal (0, or Windows).
void RaiseAgain(int signal);
