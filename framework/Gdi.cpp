// Fonts and device contexts.
#include "framework/Gdi.h"

#include <cstring>
#include <map>
#include <memory>

#include "framework/AfxText.h"
#include "framework/Wnd.h"

namespace {
// Wraps GDI fonts and device contexts, converting narrow text to and from the wide calls. An
// ownership flag decides who deletes a handle: Attach sets it, while FromHandle leaves it clear
// for handles that belong to others. The font that SelectObject returns comes from FromHandle's
// per-thread cache, so callers must not delete it. The paint and client DCs acquire in their
// constructor and release in their destructor; a plain CDC releases nothing.
template <typename From, typename To>
void CopyFontMetrics(const From& from, To* to) {
    to->lfHeight = from.lfHeight;
    to->lfWidth = from.lfWidth;
    to->lfEscapement = from.lfEscapement;
    to->lfOrientation = from.lfOrientation;
    to->lfWeight = from.lfWeight;
    to->lfItalic = from.lfItalic;
    to->lfUnderline = from.lfUnderline;
    to->lfStrikeOut = from.lfStrikeOut;
    to->lfCharSet = from.lfCharSet;
    to->lfOutPrecision = from.lfOutPrecision;
    to->lfClipPrecision = from.lfClipPrecision;
    to->lfQuality = from.lfQuality;
    to->lfPitchAndFamily = from.lfPitchAndFamily;
}
}  // namespace

CGdiObject::~CGdiObject() {
    if (m_bOwned && m_hObject) ::DeleteObject(m_hObject);
}

BOOL CGdiObject::Attach(HGDIOBJ hObject) {
    // Refuses to overwrite a handle already held, which would leak it; call Detach or DeleteObject
    // first.
    if (!hObject || m_hObject) return FALSE;
    m_hObject = hObject;
    m_bOwned = true;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ hObject = m_hObject;
    m_hObject = nullptr;
    m_bOwned = false;
    return hObject;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    // A handle that is only wrapped is forgotten, not deleted: the result is FALSE, yet the object
    // is empty afterwards.
    BOOL deleted = m_bOwned ? ::DeleteObject(m_hObject) : FALSE;
    m_hObject = nullptr;
    m_bOwned = false;
    return deleted;
}

CFont* CFont::FromHandle(HFONT hFont) {
    if (!hFont) return nullptr;
    thread_local std::map<HFONT, std::unique_ptr<CFont>> wrappers;
    // Indexing creates an empty slot for a handle not seen before, so null means the wrapper still
    // has to be built.
    auto& slot = wrappers[hFont];
    if (!slot) {
        slot = std::make_unique<CFont>();
        slot->m_hObject = hFont;  // not owned
    }
    return slot.get();
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lpLogFont) {
    if (!lpLogFont || m_hObject) return FALSE;
    LOGFONTW wide{};
    // Leaves out the face name, whose character type differs between the two structures; it is
    // converted separately.
    CopyFontMetrics(*lpLogFont, &wide);
    std::wstring face =
        AfxWideFromText(lpLogFont->lfFaceName, static_cast<int>(strnlen(lpLogFont->lfFaceName, LF_FACESIZE)));
    // wide starts zeroed, so copying at most LF_FACESIZE - 1 characters leaves the last one as
    // terminator.
    wcsncpy(wide.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    HFONT hFont = ::CreateFontIndirectW(&wide);
    return hFont ? Attach(hFont) : FALSE;
}

int CFont::GetLogFont(LOGFONT* pLogFont) const {
    if (!pLogFont || !m_hObject) return 0;
    LOGFONTW wide{};
    if (!::GetObjectW(m_hObject, sizeof(wide), &wide)) return 0;
    *pLogFont = LOGFONT{};
    CopyFontMetrics(wide, pLogFont);
    std::string face = AfxTextFromWide(wide.lfFaceName, static_cast<int>(wcsnlen(wide.lfFaceName, LF_FACESIZE)));
    strncpy(pLogFont->lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return sizeof(LOGFONT);
}

COLORREF CDC::SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
COLORREF CDC::GetTextColor() const { return ::GetTextColor(m_hDC); }
COLORREF CDC::SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
int CDC::SetBkMode(int nBkMode) { return ::SetBkMode(m_hDC, nBkMode); }
int CDC::GetBkMode() const { return ::GetBkMode(m_hDC); }

CFont* CDC::SelectObject(CFont* pFont) {
    if (!pFont) return nullptr;
    HGDIOBJ previous = ::SelectObject(m_hDC, pFont->m_hObject);
    return previous ? CFont::FromHandle(static_cast<HFONT>(previous)) : nullptr;
}

HGDIOBJ CDC::SelectObject(HGDIOBJ hObject) { return ::SelectObject(m_hDC, hObject); }

CSize CDC::GetTextExtent(const char* text, int length) const {
    // length counts bytes, but GDI wants wide characters, so the converted string's own size is
    // passed on: a two-byte character counts once.
    std::wstring wide = AfxWideFromText(text, length);
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(m_hDC, wide.c_str(), static_cast<int>(wide.size()), &size);
    return CSize(size);
}

CSize CDC::GetTextExtent(const CString& text) const { return GetTextExtent(text, text.GetLength()); }

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

BOOL CDC::TextOut(int x, int y, const CString& text) {
    std::wstring wide = AfxWideFromText(text, text.GetLength());
    return ::TextOutW(m_hDC, x, y, wide.c_str(), static_cast<int>(wide.size()));
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF color) {
    // An opaque text call without text fills the rectangle with the background colour, so no brush
    // is needed; the former colour is then restored.
    COLORREF previous = ::SetBkColor(m_hDC, color);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, previous);
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }

CPaintDC::~CPaintDC() {
    if (m_hDC) ::EndPaint(m_hWnd, &m_ps);
}

// A null pWnd yields the DC of the whole screen, and the null m_hWnd is passed again on release.
CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { m_hDC = ::GetDC(m_hWnd); }

CClientDC::~CClientDC() {
    if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
}
