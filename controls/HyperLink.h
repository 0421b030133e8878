// CHyperLink: a static text control of a dialog turned into a web link, with link colours, a font
// of its own, fit-to-text sizing, a hot cursor, a tooltip showing the target, and the opening of the
// target through the shell (or the registered web-page program when the shell refuses).
#pragma once

#include "framework/Afx.h"

class CHyperLink : public CStatic {
public:
    CHyperLink();
    ~CHyperLink() override;

    void SetTarget(const CString& strTarget);
    CString GetTarget() const { return m_strTarget; }

    // A hot colour of -1 (0xFFFFFFFF) takes the system highlight colour of this moment.
    void SetColors(COLORREF crNormal, COLORREF crFollowed, COLORREF crHot = static_cast<COLORREF>(-1));
    COLORREF GetNormalColor() const { return m_clrNormal; }
    COLORREF GetFollowedColor() const { return m_clrFollowed; }
    COLORREF GetHotColor() const { return m_clrHot; }

    void SetFollowed(BOOL bFollowed = TRUE);
    BOOL IsFollowed() const { return m_bFollowed; }

    // NULL loads the fallback cursor (the help viewer's hand) at once.
    void SetHotCursor(HCURSOR hCursor);
    HCURSOR GetHotCursor() const { return m_hHotCursor; }

    void SetUnderlined(BOOL bUnderlined = TRUE);
    BOOL IsUnderlined() const { return m_bUnderlined; }

    void SetFitToText(BOOL bFitToText = TRUE);
    BOOL IsFitToText() const { return m_bFitToText; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void PreSubclassWindow() override;

    afx_msg void OnLinkClick();
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);

    void ResizeToText();
    void LoadFallbackCursor();
    // ShellExecute "open" first; when it fails, the registered .htm program with the target on its
    // command line. Returns a status: > 32 opened, 0..32 an error code.
    int OpenTarget(const CString& strTarget, int nShowCmd);
    void ShowOpenError(int nStatus);
    // The default value of key `lpszKey` under `hKeyRoot` into `strValue`. Returns the error of
    // opening the key; a value that cannot be read (or is longer than 259 characters) leaves
    // `strValue` empty and returns that read error, so no half-read value is ever used.
    LONG ReadRegDefault(HKEY hKeyRoot, const char* lpszKey, CString& strValue);

    COLORREF m_clrNormal;
    COLORREF m_clrFollowed;
    COLORREF m_clrHot;
    BOOL m_bHot;
    BOOL m_bFollowed;
    BOOL m_bUnderlined;
    BOOL m_bFitToText;
    CString m_strTarget;
    CFont m_fontLink;
    HCURSOR m_hHotCursor;
    CToolTipCtrl m_tip;

    DECLARE_MESSAGE_MAP()
};
