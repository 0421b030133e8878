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

}  // namespace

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
        return index;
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
