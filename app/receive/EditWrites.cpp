// The receive display's writes (see EditWrites.h).
#include "app/receive/EditWrites.h"

#include "app/receive/LineBreaks.h"
#include "app/receive/Pieces.h"
#include "app/receive/ScrollHold.h"

namespace {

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
        CReceiveScrollHold hold(edit);
        CReceiveLineFit fit(edit);
        ::SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(shown), static_cast<LPARAM>(shown));
        AppendPieces(edit, text, 0, pieceChars);
        ShowFromStart(edit);
    }
    ::SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    return static_cast<std::size_t>(::GetWindowTextLengthW(edit));
}

std::size_t ReplaceReceiveText(HWND edit, const std::wstring& text, std::size_t pieceChars) {
    {
        CReceiveScrollHold hold(edit);
        CReceiveLineFit fit(edit);
        const std::size_t first = ReceivePieceEnd(text, 0, pieceChars);
        ::SetWindowTextW(edit, std::wstring(text, 0, first).c_str());
        ::SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(first), static_cast<LPARAM>(first));
        AppendPieces(edit, text, first, pieceChars);
        ShowFromStart(edit);
    }
    ::SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    return static_cast<std::size_t>(::GetWindowTextLengthW(edit));
}
