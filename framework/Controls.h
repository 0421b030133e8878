// The standard controls: static, button, edit and combo box, as thin wrappers over their messages.
#pragma once

#include "framework/Wnd.h"

class CStatic : public CWnd {
public:
    HICON SetIcon(HICON hIcon);
    HICON GetIcon() const;
};

class CButton : public CWnd {
public:
    int GetCheck() const;
    void SetCheck(int nCheck);
};

class CEdit : public CWnd {
public:
    void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE);
    void ReplaceSel(const char* text, BOOL bCanUndo = FALSE);
    int GetLineCount() const;
    void LineScroll(int nLines, int nChars = 0);
    void SetReadOnly(BOOL bReadOnly = TRUE);
};

class CComboBox : public CWnd {
public:
    int AddString(const char* text);
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);
    // Selects the first row after `nStartAfter` (-1: from the top) whose text begins with `text`,
    // without regard to case; returns its index or CB_ERR.
    int SelectString(int nStartAfter, const char* text);
    int FindString(int nStartAfter, const char* text) const;
    int GetLBTextLen(int nIndex) const;
    // Row text as code page 936; an empty text for a row that does not exist.
    void GetLBText(int nIndex, CString& rString) const;
    void ResetContent();
};
