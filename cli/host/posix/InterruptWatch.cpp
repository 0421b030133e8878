// POSIX: SIGINT, SIGTERM and SIGHUP (the terminal closed, the ssh link dropped) are blocked in every thread and taken
// by sigwait on a thread of their own.
#include "cli/host/InterruptWatch.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace {
// Sent by the destructor to end the watching thread.
constexpr int SIGNAL_END_WATCH = SIGUSR2;
}  // namespace

struct CInterruptWatch::Impl {
    std::function<void()> onInterrupt;
    sigset_t set{};
    sigset_t oldMask{};
    std::atomic<bool> interrupted{false};
    std::atomic<int> signal{0};
    std::thread thread;
};

CInterruptWatch::CInterruptWatch(std::function<void()> onInterrupt) : m_impl(new Impl) {
    m_impl->onInterrupt = std::move(onInterrupt);
    sigemptyset(&m_impl->set);
    sigaddset(&m_impl->set, SIGINT);
    sigaddset(&m_impl->set, SIGTERM);
    sigaddset(&m_impl->set, SIGHUP);
    sigaddset(&m_impl->set, SIGNAL_END_WATCH);
    pthread_sigmask(SIG_BLOCK, &m_impl->set, &m_impl->oldMask);
    Impl* impl = m_impl.get();
    impl->thread = std::thread([impl] {
        for (;;) {
            int sig = 0;
            if (sigwait(&impl->set, &sig) != 0) continue;
            if (sig == SIGNAL_END_WATCH) return;
            int none = 0;
            impl->signal.compare_exchange_strong(none, sig);
            impl->interrupted = true;
            impl->onInterrupt();
        }
    });
}

CInterruptWatch::~CInterruptWatch() {
    pthread_kill(m_impl->thread.native_handle(), SIGNAL_END_WATCH);
    m_impl->thread.join();
    pthread_sigmask(SIG_SETMASK, &m_impl->oldMask, nullptr);
}

bool CInterruptWatch::Interrupted() const { return m_impl->interrupted; }

int CInterruptWatch::Signal() const { return m_impl->signal; }

void RaiseAgain(int signal) {
    if (signal == 0) return;
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
}
