// Writes to the receive display (edit 1010, Win32) at a cost linear in the text written. The edit
// control lays out new text line by line and measures, for each new line, the rest of its paragraph
// from that line's start; the hex log has no line breaks, so one append of n characters costs about
// n * n / (2 * line length) characters measured. Written in pieces, each append costs about as much
// as the pieces' sum, and the caret is moved and the view scrolled once per write.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// Characters per EM_REPLACESEL. A piece costs a fixed part that grows with the whole text (the
// control counts its text, grows its buffer and walks its list of lines, several times) plus its
// layout, which grows with the square of the piece. Under Wine this size costs the least per
// character over logs of a few hundred thousand to a few million characters (docs/receive-display.md).
constexpr std::size_t RECEIVE_EDIT_PIECE_CHARS = 4096;

// Appends `text` to a control that holds `shown` characters, then shows the text from its start
// with the caret at 0 and clears the modified flag. Returns the characters the control holds now.
std::size_t AppendReceiveText(HWND edit, std::size_t shown, const std::wstring& text,
                              std::size_t pieceChars = RECEIVE_EDIT_PIECE_CHARS);

// Replaces the control's whole text with `text`, shown from its start with the caret at 0 and the
// modified flag clear. Returns the characters the control holds now.
std::size_t ReplaceReceiveText(HWND edit, const std::wstring& text, std::size_t pieceChars = RECEIVE_EDIT_PIECE_CHARS);
