// Windows: the console's control handler already runs on a thread of its own.
#include "cli/InterruptWatch.h"

#include <atomic>
#include <windows.h>

// Turns Ctrl-C and Ctrl-Break into a flag to poll and a callback run on the console's handler
// thread. Windows hands the handler no context, so it finds the current watch through a global
// pointer.
struct CInterruptWatch::Impl {
    std::function<void()> onInterrupt;
    std::atomic<bool> interrupted{false};
};

namespace {
CInterruptWatch::Impl* g_watch = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
    // FALSE passes other events, such as the console closing, on to the next handler.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    if (g_watch) {
        g_watch->interrupted = true;
        g_watch->onInterrupt();
    }
    return TRUE;
}
}  // namespace

CInterruptWatch::CInterruptWatch(std::function<void()> onInterrupt) : m_impl(new Impl) {
    m_impl->onInterrupt = std::move(onInterrupt);
    // Set before the handler is registered, so that the first Ctrl-C already finds the watch.
    g_watch = m_impl.get();
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

CInterruptWatch::~CInterruptWatch() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_watch = nullptr;
}

bool CInterruptWatch::Interrupted() const { return m_impl->interrupted; }
