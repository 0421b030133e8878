// CMenu: a menu handle, here the window's system menu to which the dialog appends its items.
#pragma once

#include <windows.h>

#include "framework/AfxString.h"

class CMenu {
public:
    CMenu() = default;
    virtual ~CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;

    // A non-owning wrapper for `hMenu`, kept for the thread's life (one per handle); null for null.
    static CMenu* FromHandle(HMENU hMenu);
    operator HMENU() const { return m_hMenu; }

    // `text` is code page 936 (ignored for MF_SEPARATOR); the item is added with the wide call.
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const char* text = nullptr);
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const;
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
};
