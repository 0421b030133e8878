// CWnd: a C++ object bound to a window handle. Binds existing controls by subclassing, dispatches
// messages through message maps (with a child's notifications reflected back to the child first),
// and is the owner target of the serial port (synchronous SendMessage from the monitor thread, and
// received bytes a whole read at a time).
#pragma once

#include <windows.h>

#include "framework/AfxGeometry.h"
#include "framework/AfxString.h"
#include "framework/CmdTarget.h"
#include "platform/MessageTarget.h"

class CDC;
class CFont;
class CMenu;

class CWnd : public CCmdTarget, public CMessageTarget {
public:
    CWnd() = default;
    // A window still bound here is released: one we created is destroyed, one we subclassed gets its
    // own window procedure back.
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object bound to `hWnd`, or a temporary wrapper that lives until the window is gone; null
    // for a null handle. FromHandlePermanent returns only objects bound with Attach/SubclassWindow.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);

    // Binding. SubclassWindow: bind the handle, PreSubclassWindow, then replace the window procedure.
    BOOL Attach(HWND hWnd);
    HWND Detach();
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // Creates a window (a control or a popup) and binds it; the object destroys it when it goes.
    BOOL CreateEx(DWORD dwExStyle, const wchar_t* className, const char* windowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu);
    BOOL DestroyWindow();

    // CMessageTarget: ::SendMessageW to m_hWnd; the owner thread's wait lets sent messages finish.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) override;
    void ServiceSentMessages() override;
    // From another thread the whole batch crosses in one ::SendMessageW of the framework's own batch
    // message, and the window procedure runs WindowProc(message, byte, lParam) once per byte there,
    // in order, asking stopped(context) before every byte after the first and ending early when the
    // window goes. From the window's own thread (or to a window without our procedure) it is the
    // plain loop of one SendMessage per byte. Returns how many bytes were delivered (0 to a dead
    // window).
    std::size_t HandOverBytes(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam, bool (*stopped)(void*),
                              void* context) override;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Pre-translation: runs for every message the framework's loops fetch for this window or its
    // children, before dispatch. TRUE: the message was dealt with and is not dispatched.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Offers the message to the windows from its target up to the top-level window.
    static BOOL WalkPreTranslateTree(MSG* pMsg);

    // Text (code page 936).
    void SetWindowText(const char* text);
    int GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int nID, const char* text);
    int GetDlgItemText(int nID, CString& rString) const;

    // State, geometry and painting.
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL IsIconic() const;
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    CWnd* SetFocus();
    void Invalidate(BOOL bErase = TRUE);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, HRGN hRgnUpdate = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    CWnd* SetCapture();
    void GetClientRect(LPRECT lpRect) const;
    void GetWindowRect(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    // Centres over `pAlternateOwner`, else the owner, else the work area of the screen; kept inside
    // the work area.
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    CFont* GetFont() const;
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    CDC* GetDC();  // release with ReleaseDC
    int ReleaseDC(CDC* pDC);
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    CMenu* GetSystemMenu(BOOL bRevert) const;

    // Timers: WM_TIMER reaches the message map's ON_WM_TIMER.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);

    LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

protected:
    // After the handle is bound, before the window procedure is replaced.
    virtual void PreSubclassWindow();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // TRUE when the message map (or reflection) handled the message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // A notification this control sent to its parent, handed back to it under its reflected number
    // (WM_REFLECT_BASE + WM_COMMAND or + WM_CTLCOLOR, the colour kind in lParam); TRUE when handled.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // The window procedure that was there before ours (the class's), or DefWindowProcW.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // After the window is gone and the object is unbound.
    virtual void PostNcDestroy();
    // The current message, handed to DefWindowProc.
    LRESULT Default();

    // Default handlers behind the message-map entries; each does the window's default processing.
    void OnTimer(UINT_PTR nIDEvent);
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnClose();
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    WNDPROC m_pfnSuper = nullptr;  // the procedure we replaced; null while not subclassed
    bool m_bCreatedHere = false;   // CreateEx made the window: the object destroys it
};

// The window procedure of every subclassed window: finds the bound object and runs its WindowProc.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
