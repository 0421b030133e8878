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

HWND AfxGetMessageBoxOwner() {
    HWND hOwner = ::GetActiveWindow();
    if (!hOwner) {
        CWnd* pMain = AfxGetMainWnd();
        hOwner = pMain ? pMain->m_hWnd : nullptr;
    }
    return hOwner ? ::GetAncestor(hOwner, GA_ROOT) : nullptr;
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
