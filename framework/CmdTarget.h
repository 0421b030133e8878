// CCmdTarget: the root of everything that has a message map (windows and the application object).
#pragma once

#include "framework/AfxMessageMap.h"

class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // A command (menu, accelerator or control notification) by id and notification code: looks it
    // up in this object's map chain; TRUE when a handler ran.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    // Looks `message` up in the map chain (WM_COMMAND entries excluded) and runs the first match.
    BOOL DispatchMapMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // A command notification reflected back to the control: the entry for WM_REFLECT_BASE + WM_COMMAND
    // with notification code `nCode`.
    BOOL DispatchReflectedCommand(UINT nCode, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};
