// Windows: the console's control handler already runs on a thread of its own.
#include "cli/host/InterruptWatch.h"

#include <atomic>
#include <windows.h>

struct CInterruptWatch::Impl {
    std::function<void()> onInterrupt;
    std::atomic<bool> interrupted{false};
};

namespace {
CInterruptWatch::Impl* g_watch = nullptr;

// The console window closed (the SIGHUP of Windows): the process ends once the handler returns, and
// the system allows it a few seconds; the handler waits within them for main to close the port and
// print the result (ending the process ends this wait). Should main not be done by then, the close
// goes on to the handlers installed before this one (the console's code page is given back there),
// and the process ends as it would anyway.
constexpr DWORD CLOSE_GRACE_MS = 4000;

BOOL WINAPI OnConsoleControl(DWORD type) {
    const bool closing = type == CTRL_CLOSE_EVENT;
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && !closing) return FALSE;
    if (g_watch) {
        g_watch->interrupted = true;
        g_watch->onInterrupt();
    }
    if (closing) {
        Sleep(CLOSE_GRACE_MS);
        return FALSE;
    }
    return TRUE;
}
}  // namespace

CInterruptWatch::CInterruptWatch(std::function<void()> onInterrupt) : m_impl(new Impl) {
    m_impl->onInterrupt = std::move(onInterrupt);
    g_watch = m_impl.get();
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

CInterruptWatch::~CInterruptWatch() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_watch = nullptr;
}

bool CInterruptWatch::Interrupted() const { return m_impl->interrupted; }

int CInterruptWatch::Signal() const { return 0; }

// A console event has no signal to die by: the exit code (130) says it.
void RaiseAgain(int) {}
