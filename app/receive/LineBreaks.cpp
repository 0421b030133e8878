// The receive display's word-break procedure (see LineBreaks.h).
#include "app/receive/LineBreaks.h"

#include <usp10.h>

#include <vector>

namespace {

unsigned long long g_charsLookedAt = 0;

// The soft-break and white-space flags of text[from, to): the window of one answer. A flag at the
// window's first position has no character before it to go by, so it counts only where the window
// starts with the text.
class CBreakWindow {
public:
    CBreakWindow(const wchar_t* text, int from, int to) : m_from(from), m_attrs(static_cast<size_t>(to - from)) {
        g_charsLookedAt += m_attrs.size();
        if (m_attrs.empty()) return;
        SCRIPT_ANALYSIS analysis{};
        analysis.eScript = SCRIPT_UNDEFINED;
        if (FAILED(::ScriptBreak(text + from, to - from, &analysis, m_attrs.data()))) m_attrs.clear();
    }
    bool Known() const { return !m_attrs.empty(); }
    int From() const { return m_from; }
    int To() const { return m_from + static_cast<int>(m_attrs.size()); }
    // Only for From() <= at < To().
    bool SoftBreak(int at) const { return (at > m_from || m_from == 0) && Attr(at).fSoftBreak; }
    bool WhiteSpace(int at) const { return Attr(at).fWhiteSpace; }

private:
    const SCRIPT_LOGATTR& Attr(int at) const { return m_attrs[static_cast<size_t>(at - m_from)]; }
    int m_from;
    std::vector<SCRIPT_LOGATTR> m_attrs;
};

int Max(int a, int b) { return a > b ? a : b; }
int Min(int a, int b) { return a < b ? a : b; }

// The line being laid out while a CReceiveLineFit lives (the UI thread only).
struct FitLine {
    HWND edit;
    HDC dc;  // the control's own kind of DC: a memory DC measures some glyphs a pixel wider
    HGDIOBJ oldFont;
    int width;  // of the control's formatting rectangle
};
FitLine* g_fit = nullptr;

bool RunsUnderWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// Text the fit is measured for: printable ASCII, as the hex log is. Tabs, line ends and other
// scripts are left to the control's own search.
bool PlainAscii(const wchar_t* text, int length) {
    g_charsLookedAt += static_cast<unsigned long long>(length);
    for (int i = 0; i < length; ++i)
        if (text[i] < L' ' || text[i] > L'~') return false;
    return true;
}

// The last break before `last` (itself a break) at which text, measured from its start as the
// control measures a line, is no wider than the line (the control keeps a line of exactly its
// width); `last` when that fits or nothing is known. Only where the window starts with the text:
// the text is then the line (Wine's form of the call), and what is measured is bounded.
int LastFittingBreak(const wchar_t* text, int last, const CBreakWindow& window) {
    if (!g_fit || last <= 0 || window.From() != 0 || last > RECEIVE_BREAK_WINDOW || !PlainAscii(text, last))
        return last;
    g_charsLookedAt += static_cast<unsigned long long>(last);
    SCRIPT_STRING_ANALYSIS ssa = nullptr;
    if (FAILED(::ScriptStringAnalyse(g_fit->dc, text, last, last * 3 / 2 + 16, -1,
                                     SSA_LINK | SSA_FALLBACK | SSA_GLYPHS | SSA_TAB, -1, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, &ssa)))
        return last;
    int found = last;
    const SIZE* size = ::ScriptString_pSize(ssa);
    if (size && size->cx > g_fit->width) {
        for (int at = last - 1; at > 0; --at) {
            if (!window.SoftBreak(at)) continue;
            int x = 0;
            if (FAILED(::ScriptStringCPtoX(ssa, at, FALSE, &x))) break;
            if (x <= g_fit->width) {
                found = at;
                break;
            }
        }
    }
    ::ScriptStringFree(&ssa);
    return found;
}

}  // namespace

CReceiveLineFit::CReceiveLineFit(HWND edit) {
    static const bool underWine = RunsUnderWine();
    if (!underWine || g_fit || !edit) return;
    RECT format{};
    ::SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = ::GetDC(edit);
    if (!dc) return;
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(edit, WM_GETFONT, 0, 0));
    m_line = new FitLine{edit, dc, font ? ::SelectObject(dc, font) : nullptr, format.right - format.left};
    g_fit = static_cast<FitLine*>(m_line);
}

CReceiveLineFit::~CReceiveLineFit() {
    if (!m_line) return;
    FitLine* line = static_cast<FitLine*>(m_line);
    if (line->oldFont) ::SelectObject(line->dc, line->oldFont);
    ::ReleaseDC(line->edit, line->dc);
    g_fit = nullptr;
    delete line;
}

unsigned long long ReceiveWordBreakCharsLookedAt() { return g_charsLookedAt; }

int CALLBACK ReceiveWordBreakProc(LPWSTR text, int index, int count, int action) {
    if (!text || count <= 0 || index < 0) return 0;
    if (index > count) index = count;
    switch (action) {
    case WB_LEFT: {
        const CBreakWindow window(text, Max(0, index - RECEIVE_BREAK_WINDOW),
                                  Min(count, index + RECEIVE_BREAK_LOOKAHEAD));
        if (!window.Known()) return 0;  // no break known: the control cuts the line where it is full
        int at = index > 0 ? index - 1 : 0;
        while (at > window.From() && !window.SoftBreak(at)) --at;
        if (!window.SoftBreak(at)) return 0;  // none in the window (or at the text's start)
        return LastFittingBreak(text, at, window);
    }
    case WB_RIGHT: {
        const CBreakWindow window(text, Max(0, index - RECEIVE_BREAK_LOOKAHEAD),
                                  Min(count, index + RECEIVE_BREAK_WINDOW));
        if (!window.Known()) return count;
        int at = index;
        while (at < window.To() && text[at] && !window.SoftBreak(at)) ++at;
        return at;
    }
    case WB_ISDELIMITER: {
        if (index >= count) return FALSE;
        const CBreakWindow window(text, Max(0, index - RECEIVE_BREAK_LOOKAHEAD),
                                  Min(count, index + RECEIVE_BREAK_LOOKAHEAD));
        return window.Known() && window.WhiteSpace(index) ? TRUE : FALSE;
    }
    default: return 0;
    }
}
