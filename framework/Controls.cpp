// Static, button, edit and combo box: their messages with code page 936 texts.
#include "framework/Controls.h"

#include <vector>

#include "framework/AfxText.h"

// Turns method calls into synchronous messages to m_hWnd, so the object must already be attached
// to a control of the matching kind. Outgoing text is converted to a temporary UTF-16 string that
// lives until SendMessageW returns, and a row's text comes back through the reverse conversion.
// Counts and indexes are returned as the control gives them, error codes such as CB_ERR included.
HICON CStatic::SetIcon(HICON hIcon) {
    return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, STM_SETICON, reinterpret_cast<WPARAM>(hIcon), 0));
}

HICON CStatic::GetIcon() const { return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, STM_GETICON, 0, 0)); }

int CButton::GetCheck() const { return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }

void CButton::SetCheck(int nCheck) { ::SendMessageW(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0); }

// EM_SETSEL does not bring the caret into view, hence the second message. A range of 0 to -1
// selects the whole text.
void CEdit::SetSel(int nStartChar, int nEndChar, BOOL bNoScroll) {
    ::SendMessageW(m_hWnd, EM_SETSEL, static_cast<WPARAM>(nStartChar), static_cast<LPARAM>(nEndChar));
    if (!bNoScroll) ::SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
}

void CEdit::ReplaceSel(const char* text, BOOL bCanUndo) {
    ::SendMessageW(m_hWnd, EM_REPLACESEL, static_cast<WPARAM>(bCanUndo),
                   reinterpret_cast<LPARAM>(AfxWideFromText(text).c_str()));
}

int CEdit::GetLineCount() const { return static_cast<int>(::SendMessageW(m_hWnd, EM_GETLINECOUNT, 0, 0)); }

// The message takes the characters in wParam and the lines in lParam, the reverse of the parameter
// order here.
void CEdit::LineScroll(int nLines, int nChars) {
    ::SendMessageW(m_hWnd, EM_LINESCROLL, static_cast<WPARAM>(nChars), static_cast<LPARAM>(nLines));
}

void CEdit::SetReadOnly(BOOL bReadOnly) { ::SendMessageW(m_hWnd, EM_SETREADONLY, static_cast<WPARAM>(bReadOnly), 0); }

int CComboBox::AddString(const char* text) {
    return static_cast<int>(
        ::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(AfxWideFromText(text).c_str())));
}

int CComboBox::GetCount() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0)); }
int CComboBox::GetCurSel() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0)); }

// Passing -1 clears the selection, and the control then answers CB_ERR although nothing failed. It
// sends no CBN_SELCHANGE for a selection set this way.
int CComboBox::SetCurSel(int nSelect) {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(nSelect), 0));
}

int CComboBox::SelectString(int nStartAfter, const char* text) {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_SELECTSTRING, static_cast<WPARAM>(nStartAfter),
                                           reinterpret_cast<LPARAM>(AfxWideFromText(text).c_str())));
}

// Same prefix search as SelectString, but the selection stays as it is.
int CComboBox::FindString(int nStartAfter, const char* text) const {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_FINDSTRING, static_cast<WPARAM>(nStartAfter),
                                           reinterpret_cast<LPARAM>(AfxWideFromText(text).c_str())));
}

int CComboBox::GetLBTextLen(int nIndex) const {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0));
}

void CComboBox::GetLBText(int nIndex, CString& rString) const {
    int length = GetLBTextLen(nIndex);
    if (length == CB_ERR || length < 0) {
        rString.Empty();
        return;
    }
    // The reported length leaves out the terminator that CB_GETLBTEXT writes, so a row of 5
    // characters needs room for 6.
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    int copied = static_cast<int>(
        ::SendMessageW(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(buffer.data())));
    // A failed read is passed on as 0, because a negative length would make AfxTextFromWide look
    // for a terminator instead.
    rString = CString(AfxTextFromWide(buffer.data(), copied > 0 ? copied : 0));
}

void CComboBox::ResetContent() { ::SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0); }
