// Where the receive display's pieces end (see Pieces.h).
#include "app/receive/Pieces.h"

std::size_t ReceivePieceEnd(const std::wstring& text, std::size_t from, std::size_t piece) {
    // With 0 the end could equal `from`, and the loop in AppendPieces would never advance.
    if (piece == 0) piece = 1;
    if (from >= text.size() || text.size() - from <= piece) return text.size();
    std::size_t end = from + piece;
    const wchar_t last = text[end - 1];
    const bool highSurrogate = last >= 0xD800 && last <= 0xDBFF;
    // From 0 with piece 4096, a CR at 4095 and LF at 4096 give 4097; text[end] exists, since more
    // than `piece` characters remain.
    if (highSurrogate || (last == L'\r' && text[end] == L'\n')) ++end;
    return end;
}
