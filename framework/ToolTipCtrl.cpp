// CToolTipCtrl over the common-controls tooltip window (wide messages, code page 936 texts).
#include "framework/ToolTipCtrl.h"

#include <commctrl.h>

#include "framework/AfxText.h"
#include "framework/WinApp.h"

namespace {
// Longest tool text read back.
constexpr int TOOL_TEXT_CAPACITY = 1024;

// The tool record for `pWnd`'s tool `nIDTool`; id 0 stands for the whole window.
TOOLINFOW ToolInfo(CWnd* pWnd, UINT_PTR nIDTool) {
    TOOLINFOW ti{};
    // The version 5 size, which every comctl32 accepts (no manifest asks for version 6).
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    HWND hTool = pWnd ? pWnd->m_hWnd : nullptr;
    if (nIDTool == 0) {
        ti.hwnd = ::GetParent(hTool);
        ti.uFlags = TTF_IDISHWND;
        ti.uId = reinterpret_cast<UINT_PTR>(hTool);
    } else {
        ti.hwnd = hTool;
        ti.uId = nIDTool;
    }
    return ti;
}
}  // namespace

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle) {
    AfxInitCommonControls();
    return CreateEx(WS_EX_TOOLWINDOW, TOOLTIPS_CLASSW, nullptr, WS_POPUP | dwStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, pParentWnd ? pParentWnd->m_hWnd : nullptr, nullptr);
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, const char* text, LPCRECT lpRectTool, UINT_PTR nIDTool) {
    TOOLINFOW ti = ToolInfo(pWnd, nIDTool);
    if (lpRectTool)
        ti.rect = *lpRectTool;
    else if (pWnd)
        ::GetClientRect(pWnd->m_hWnd, &ti.rect);
    std::wstring wide = AfxWideFromText(text);
    ti.lpszText = const_cast<wchar_t*>(wide.c_str());  // the tooltip keeps its own copy
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::UpdateTipText(const char* text, CWnd* pWnd, UINT_PTR nIDTool) {
    TOOLINFOW ti = ToolInfo(pWnd, nIDTool);
    std::wstring wide = AfxWideFromText(text);
    ti.lpszText = const_cast<wchar_t*>(wide.c_str());
    ::SendMessageW(m_hWnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

CString CToolTipCtrl::GetToolText(CWnd* pWnd, UINT_PTR nIDTool) const {
    TOOLINFOW ti = ToolInfo(pWnd, nIDTool);
    wchar_t buffer[TOOL_TEXT_CAPACITY] = {};
    ti.lpszText = buffer;
    ::SendMessageW(m_hWnd, TTM_GETTEXTW, TOOL_TEXT_CAPACITY, reinterpret_cast<LPARAM>(&ti));
    buffer[TOOL_TEXT_CAPACITY - 1] = L'\0';
    return CString(AfxTextFromWide(buffer));
}

int CToolTipCtrl::GetToolCount() const { return static_cast<int>(::SendMessageW(m_hWnd, TTM_GETTOOLCOUNT, 0, 0)); }

void CToolTipCtrl::RelayEvent(LPMSG lpMsg) {
    ::SendMessageW(m_hWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(lpMsg));
}
