// GDI wrappers: fonts and device contexts (a window's DC, the paint DC, the client-area DC).
#pragma once

#include <windows.h>

#include "framework/AfxGeometry.h"
#include "framework/AfxString.h"

class CWnd;

// A GDI object handle; deleted by the object when it created it, never when it only wraps one.
class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;

    BOOL Attach(HGDIOBJ hObject);  // takes ownership
    HGDIOBJ Detach();
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_hObject; }

protected:
    bool m_bOwned = false;
};

class CFont : public CGdiObject {
public:
    // A non-owning wrapper for `hFont`, kept for the thread's life (one per handle).
    static CFont* FromHandle(HFONT hFont);

    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    // The face name is code page 936 text; the font is created with the wide call.
    BOOL CreateFontIndirect(const LOGFONT* lpLogFont);
    // Fills the description (face name converted to code page 936); returns the bytes written, 0 on failure.
    int GetLogFont(LOGFONT* pLogFont) const;
};

class CDC {
public:
    CDC() = default;
    explicit CDC(HDC hDC) : m_hDC(hDC) {}  // wraps without owning
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }

    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF color);
    int SetBkMode(int nBkMode);
    int GetBkMode() const;
    // Returns the font that was selected before (a wrapper, see CFont::FromHandle), or null.
    CFont* SelectObject(CFont* pFont);
    HGDIOBJ SelectObject(HGDIOBJ hObject);
    // Size of `text` drawn on one line with the selected font.
    CSize GetTextExtent(const char* text, int length) const;
    CSize GetTextExtent(const CString& text) const;
    BOOL DrawIcon(int x, int y, HICON hIcon);
    BOOL TextOut(int x, int y, const CString& text);
    void FillSolidRect(LPCRECT lpRect, COLORREF color);
};

// BeginPaint/EndPaint for the life of the object.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};

// GetDC/ReleaseDC of a window's client area for the life of the object.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC() override;

private:
    HWND m_hWnd;
};
