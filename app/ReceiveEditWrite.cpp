// The receive display's writes (see ReceiveEditWrite.h).
#include "app/ReceiveEditWrite.h"

#include <climits>

#include "app/ReceiveDisplaySync.h"
#include "app/ReceiveWordBreak.h"

namespace {

// Holds the control's scroll bar while a write runs. Every EM_REPLACESEL that adds a line sets the
// scroll range again, and Wine redraws the bar each time (about 10 ms with its default theme, more
// than the piece's layout); while the thumb is tracked the control leaves its bar alone. Tracking
// at the line already shown moves nothing; the release sets the bar once from the final state.
class CScrollBarHold {
public:
    explicit CScrollBarHold(HWND edit) : m_edit(edit) {
        LRESULT first = ::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
        if (first > SHRT_MAX) first = SHRT_MAX;  // the position travels in 16 bits; the write ends at the top
        ::SendMessageW(edit, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(first)), 0);
    }
    // Call with the text shown from its start: the release then moves nothing either.
    ~CScrollBarHold() { ::SendMessageW(m_edit, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0); }
    CScrollBarHold(const CScrollBarHold&) = delete;
    CScrollBarHold& operator=(const CScrollBarHold&) = delete;

private:
    HWND m_edit;
};

// Appends text[from, end) in pieces at the caret, which stands at the end of the control's text.
void AppendPieces(HWND edit, const std::wstring& text, std::size_t from, std::size_t pieceChars) {
    std::wstring piece;
    while (from < text.size()) {
        const std::size_t end = ReceivePieceEnd(text, from, pieceChars);
        piece.assign(text, from, end - from);
        // No undo: what a piece replaced is nothing, and Ctrl+Z is left to the operator's own typing.
        // Each piece leaves the caret at its end, where the next one goes.
        ::SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
        from = end;
    }
}

// A whole-text write shows the text from its start with the caret there; so does the append.
void ShowFromStart(HWND edit) {
    ::SendMessageW(edit, EM_SETSEL, 0, 0);
    ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

}  // namespace

std::size_t AppendReceiveText(HWND edit, std::size_t shown, const std::wstring& text, std::size_t pieceChars) {
    if (text.empty()) return shown;
    {
        CScrollBarHold hold(edit);
        CReceiveBreakFit fit(edit);
        ::SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(shown), static_cast<LPARAM>(shown));
        AppendPieces(edit, text, 0, pieceChars);
        ShowFromStart(edit);
    }
    ::SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    return static_cast<std::size_t>(::GetWindowTextLengthW(edit));
}

std::size_t ReplaceReceiveText(HWND edit, const std::wstring& text, std::size_t pieceChars) {
    {
        CScrollBarHold hold(edit);
        CReceiveBreakFit fit(edit);
        const std::size_t first = ReceivePieceEnd(text, 0, pieceChars);
        ::SetWindowTextW(edit, std::wstring(text, 0, first).c_str());
        ::SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(first), static_cast<LPARAM>(first));
        AppendPieces(edit, text, first, pieceChars);
        ShowFromStart(edit);
    }
    ::SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    return static_cast<std::size_t>(::GetWindowTextLengthW(edit));
}
