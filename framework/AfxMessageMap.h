// Message maps: each window class lists the messages, commands and notifications it handles, chained
// to its base class's list. An entry holds a small thunk that unpacks wParam/lParam and calls the
// typed handler of the class that wrote the map, so handlers keep the framework's signatures.
#pragma once

#include <windows.h>

class CCmdTarget;

// Returns TRUE when the message counts as handled; *pResult is the message's result.
typedef BOOL (*AFX_PMSG_THUNK)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // window message, WM_COMMAND, or a reflected number; 0 ends the list
    UINT nCode;     // notification code (WM_COMMAND and reflected WM_COMMAND)
    UINT nID;       // first and last command or control id (WM_COMMAND)
    UINT nLastID;
    AFX_PMSG_THUNK pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();  // null for the root of the chain
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// A child's notification handed back to the child: WM_REFLECT_BASE + the parent's message number.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
// The colour request in a message map (the parent receives WM_CTLCOLORxxx; the kind travels along).
#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019
#endif

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    virtual const AFX_MSGMAP* GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        typedef theClass ThisClass;                                                   \
        typedef baseClass TheBaseClass;                                               \
        static_assert(sizeof(ThisClass) > 0, "message map of a complete class");      \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                         \
    { 0, 0, 0, 0, nullptr }                                                                       \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                           \
    }

#define AFX_THUNK(...)                                                                \
    [](CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> BOOL { \
        ThisClass* pThis = static_cast<ThisClass*>(pTarget);                          \
        (void)pThis;                                                                  \
        (void)wParam;                                                                 \
        (void)lParam;                                                                 \
        (void)pResult;                                                                \
        __VA_ARGS__                                                                   \
    }

// ---- Commands and control notifications (WM_COMMAND) ----
// void memberFxn()
#define ON_COMMAND(id, memberFxn)                                                          \
    { WM_COMMAND, 0, (UINT)(id), (UINT)(id), AFX_THUNK(pThis->memberFxn(); return TRUE;) } \
    ,
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                                               \
    { WM_COMMAND, (UINT)(wNotifyCode), (UINT)(id), (UINT)(id), AFX_THUNK(pThis->memberFxn(); return TRUE;) } \
    ,
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)

// ---- Reflected notifications, handled by the child control itself ----
// void memberFxn(); the parent does no more with the notification.
#define ON_CONTROL_REFLECT(wNotifyCode, memberFxn)                                                           \
    { WM_REFLECT_BASE + WM_COMMAND, (UINT)(wNotifyCode), 0, 0, AFX_THUNK(pThis->memberFxn(); return TRUE;) } \
    ,
// HBRUSH CtlColor(CDC* pDC, UINT nCtlColor); handled when it returns a brush.
#define ON_WM_CTLCOLOR_REFLECT()                                                               \
    {                                                                                          \
        WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0,                                                \
            AFX_THUNK(CDC dc(reinterpret_cast<HDC>(wParam));                                   \
                      HBRUSH hBrush = pThis->CtlColor(&dc, static_cast<UINT>(lParam));         \
                      *pResult = reinterpret_cast<LRESULT>(hBrush); return hBrush != nullptr;) \
    }                                                                                          \
    ,

// ---- User and registered messages ----
// LRESULT memberFxn(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn)                                                                 \
    { (UINT)(message), 0, 0, 0, AFX_THUNK(*pResult = pThis->memberFxn(wParam, lParam); return TRUE;) } \
    ,

// ---- Window messages ----
// void OnTimer(UINT_PTR nIDEvent)
#define ON_WM_TIMER()                                                                             \
    { WM_TIMER, 0, 0, 0, AFX_THUNK(pThis->OnTimer(static_cast<UINT_PTR>(wParam)); return TRUE;) } \
    ,
// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND()                                                                                      \
    { WM_SYSCOMMAND, 0, 0, 0, AFX_THUNK(pThis->OnSysCommand(static_cast<UINT>(wParam), lParam); return TRUE;) } \
    ,
// void OnPaint()
#define ON_WM_PAINT()                                                \
    { WM_PAINT, 0, 0, 0, AFX_THUNK(pThis->OnPaint(); return TRUE;) } \
    ,
// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                                                       \
    {                                                                                               \
        WM_QUERYDRAGICON, 0, 0, 0,                                                                  \
            AFX_THUNK(*pResult = reinterpret_cast<LRESULT>(pThis->OnQueryDragIcon()); return TRUE;) \
    }                                                                                               \
    ,
// BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
#define ON_WM_SETCURSOR()                                                                                             \
    {                                                                                                                 \
        WM_SETCURSOR, 0, 0, 0,                                                                                        \
            AFX_THUNK(*pResult = pThis->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), \
                                                    HIWORD(lParam));                                                  \
                      return TRUE;)                                                                                   \
    }                                                                                                                 \
    ,
// void OnMouseMove(UINT nFlags, CPoint point), and the same for the left button
#define ON_WM_MOUSEMOVE()                                                                                             \
    { WM_MOUSEMOVE, 0, 0, 0, AFX_THUNK(pThis->OnMouseMove(static_cast<UINT>(wParam), CPoint(lParam)); return TRUE;) } \
    ,
#define ON_WM_LBUTTONDOWN()                                                                          \
    {                                                                                                \
        WM_LBUTTONDOWN, 0, 0, 0,                                                                     \
            AFX_THUNK(pThis->OnLButtonDown(static_cast<UINT>(wParam), CPoint(lParam)); return TRUE;) \
    }                                                                                                \
    ,
#define ON_WM_LBUTTONUP()                                                                                             \
    { WM_LBUTTONUP, 0, 0, 0, AFX_THUNK(pThis->OnLButtonUp(static_cast<UINT>(wParam), CPoint(lParam)); return TRUE;) } \
    ,
// void OnClose(), void OnDestroy()
#define ON_WM_CLOSE()                                                \
    { WM_CLOSE, 0, 0, 0, AFX_THUNK(pThis->OnClose(); return TRUE;) } \
    ,
#define ON_WM_DESTROY()                                                  \
    { WM_DESTROY, 0, 0, 0, AFX_THUNK(pThis->OnDestroy(); return TRUE;) } \
    ,
