// Message boxes with the application title, and the hook that lets tests read them.
#include "framework/MessageBox.h"

#include <mutex>

#include "framework/AfxText.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"

namespace {
std::mutex g_hookLock;
AfxMessageBoxHook g_hook;
}  // namespace

AfxMessageBoxHook AfxSetMessageBoxHook(AfxMessageBoxHook hook) {
    std::lock_guard<std::mutex> hold(g_hookLock);
    AfxMessageBoxHook previous = std::move(g_hook);
    g_hook = std::move(hook);
    return previous;
}

int AfxShowMessageBox(HWND hOwner, const char* text, const char* caption, UINT nType) {
    AfxMessageBoxHook hook;
    {
        std::lock_guard<std::mutex> hold(g_hookLock);
        hook = g_hook;
    }
    if (hook) return hook(AfxMessageBoxRequest{hOwner, CString(text), CString(caption), nType});
    return ::MessageBoxW(hOwner, AfxWideFromText(text).c_str(), AfxWideFromText(caption).c_str(), nType);
}

namespace {
BOOL CALLBACK FindUsableTopLevel(HWND hWnd, LPARAM lParam) {
    if (::IsWindowVisible(hWnd) && ::IsWindowEnabled(hWnd) && !(::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD)) {
        *reinterpret_cast<HWND*>(lParam) = hWnd;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

HWND AfxGetMessageBoxOwner() {
    // The main window (or the popup of it that was active last, such as the About box); else this
    // thread's active window; else a visible, enabled window of this thread. Activation alone is not
    // enough: it goes to another program whenever the operator switches away.
    HWND hOwner = nullptr;
    if (CWnd* pMain = AfxGetMainWnd()) hOwner = pMain->m_hWnd;
    if (!hOwner) hOwner = ::GetActiveWindow();
    if (!hOwner) ::EnumThreadWindows(::GetCurrentThreadId(), &FindUsableTopLevel, reinterpret_cast<LPARAM>(&hOwner));
    if (!hOwner) return nullptr;
    hOwner = ::GetAncestor(hOwner, GA_ROOT);
    HWND hPopup = ::GetLastActivePopup(hOwner);
    return hPopup ? hPopup : hOwner;
}

int AfxMessageBox(const char* lpszText, UINT nType, UINT) {
    if ((nType & MB_ICONMASK) == 0) nType |= MB_ICONEXCLAMATION;
    CString caption = AfxGetAppTitle();
    return AfxShowMessageBox(AfxGetMessageBoxOwner(), lpszText, caption, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    text.LoadString(nIDPrompt);
    return AfxMessageBox(text, nType, nIDHelp);
}
