// CToolTipCtrl: the common-controls tooltip window, with tools identified by window and id.
#pragma once

#include "framework/Wnd.h"

class CToolTipCtrl : public CWnd {
public:
    // Creates the tooltip popup (WS_POPUP | dwStyle) owned by `pParentWnd`.
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    // A tool over `lpRectTool` of `pWnd` (the whole window when null) with id `nIDTool` and `text`.
    BOOL AddTool(CWnd* pWnd, const char* text, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
    void UpdateTipText(const char* text, CWnd* pWnd, UINT_PTR nIDTool = 0);
    // The tool's current text (code page 936); empty when there is no such tool.
    CString GetToolText(CWnd* pWnd, UINT_PTR nIDTool = 0) const;
    int GetToolCount() const;
    // Hands a mouse message to the tooltip so it can show or hide the tip.
    void RelayEvent(LPMSG lpMsg);
};
