// The receive display's scroll hold (Win32): the edit control's scroll bar is set once per write,
// not once per piece.
#pragma once

#include <windows.h>

#include <climits>

// Holds the control's scroll bar while a write runs. Every EM_REPLACESEL that adds a line sets the
// scroll range again, and Wine redraws the bar each time (with its default theme that costs more than
// the piece's layout); while the thumb is tracked the control leaves its bar alone. Tracking
// at the line already shown moves nothing; the release sets the bar once from the final state.
class CReceiveScrollHold {
public:
    explicit CReceiveScrollHold(HWND edit) : m_edit(edit) {
        LRESULT first = ::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
        if (first > SHRT_MAX) first = SHRT_MAX;  // the position travels in 16 bits; the write ends at the top
        ::SendMessageW(edit, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(first)), 0);
    }
    // Call with the text shown from its start: the release then moves nothing either.
    ~CReceiveScrollHold() { ::SendMessageW(m_edit, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0); }
    CReceiveScrollHold(const CReceiveScrollHold&) = delete;
    CReceiveScrollHold& operator=(const CReceiveScrollHold&) = delete;

private:
    HWND m_edit;
};
