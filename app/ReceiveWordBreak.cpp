// The receive display's word-break procedure (see ReceiveWordBreak.h).
#include "app/ReceiveWordBreak.h"

#include <usp10.h>

#include <vector>

namespace {

// Soft-break and white-space flags of text[0, length); empty when the analysis fails.
std::vector<SCRIPT_LOGATTR> Analyse(const wchar_t* text, int length) {
    std::vector<SCRIPT_LOGATTR> attrs(static_cast<size_t>(length > 0 ? length : 0));
    if (attrs.empty()) return attrs;
    SCRIPT_ANALYSIS analysis{};
    analysis.eScript = SCRIPT_UNDEFINED;
    if (FAILED(::ScriptBreak(text, length, &analysis, attrs.data()))) attrs.clear();
    return attrs;
}

// The line being laid out while a CReceiveBreakFit lives (the UI thread only).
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
    for (int i = 0; i < length; ++i)
        if (text[i] < L' ' || text[i] > L'~') return false;
    return true;
}

// The last break before `last` (itself a break) at which text, measured from its start as the
// control measures a line, is no wider than the line (the control keeps a line of exactly its
// width); `last` when that fits or nothing is known.
int LastFittingBreak(const wchar_t* text, int last, const std::vector<SCRIPT_LOGATTR>& attrs) {
    if (!g_fit || last <= 0 || !PlainAscii(text, last)) return last;
    SCRIPT_STRING_ANALYSIS ssa = nullptr;
    if (FAILED(::ScriptStringAnalyse(g_fit->dc, text, last, last * 3 / 2 + 16, -1,
                                     SSA_LINK | SSA_FALLBACK | SSA_GLYPHS | SSA_TAB, -1, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, &ssa)))
        return last;
    int found = last;
    const SIZE* size = ::ScriptString_pSize(ssa);
    if (size && size->cx > g_fit->width) {
        for (int at = last - 1; at > 0; --at) {
            if (!attrs[static_cast<size_t>(at)].fSoftBreak) continue;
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

CReceiveBreakFit::CReceiveBreakFit(HWND edit) {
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

CReceiveBreakFit::~CReceiveBreakFit() {
    if (!m_line) return;
    FitLine* line = static_cast<FitLine*>(m_line);
    if (line->oldFont) ::SelectObject(line->dc, line->oldFont);
    ::ReleaseDC(line->edit, line->dc);
    g_fit = nullptr;
    delete line;
}

int CALLBACK ReceiveWordBreakProc(LPWSTR text, int index, int count, int action) {
    if (!text || count <= 0 || index < 0) return 0;
    if (index > count) index = count;
    switch (action) {
    case WB_LEFT: {
        const int length = index + RECEIVE_BREAK_LOOKAHEAD < count ? index + RECEIVE_BREAK_LOOKAHEAD : count;
        const std::vector<SCRIPT_LOGATTR> attrs = Analyse(text, length);
        if (attrs.empty()) return 0;  // no break known: the control cuts the line where it is full
        if (index > 0) --index;
        while (index > 0 && !attrs[static_cast<size_t>(index)].fSoftBreak) --index;
        return LastFittingBreak(text, index, attrs);
    }
    case WB_RIGHT: {
        const std::vector<SCRIPT_LOGATTR> attrs = Analyse(text, count);
        if (attrs.empty()) return count;
        while (index < count && text[index] && !attrs[static_cast<size_t>(index)].fSoftBreak) ++index;
        return index;
    }
    case WB_ISDELIMITER: {
        if (index >= count) return FALSE;
        const int length = index + RECEIVE_BREAK_LOOKAHEAD < count ? index + RECEIVE_BREAK_LOOKAHEAD : count;
        const std::vector<SCRIPT_LOGATTR> attrs = Analyse(text, length);
        return !attrs.empty() && attrs[static_cast<size_t>(index)].fWhiteSpace ? TRUE : FALSE;
    }
    default: return 0;
    }
}
