// The receive display's word-break procedure (edit 1010, Win32): the line breaks the edit control
// makes by itself, found from the text near the asked position rather than from the whole text.
#pragma once

#include <windows.h>

// EDITWORDBREAKPROCW. WB_LEFT: the last break before `index`; WB_RIGHT: the first break at or after
// `index` (at most `count`); WB_ISDELIMITER: whether the character at `index` is white space. A break
// is a position before which a line may end (Uniscribe's soft break), as the control's own
// procedure has it. That procedure analyses the control's whole text again after every change, and
// the receive text grows to millions of characters: each append then cost tens of milliseconds.
int CALLBACK ReceiveWordBreakProc(LPWSTR text, int index, int count, int action);

// Characters analysed past `index` for WB_LEFT: whether a line may end before a character depends
// on the characters beside it, never on ones this far away.
constexpr int RECEIVE_BREAK_LOOKAHEAD = 32;

// While one lives, WB_LEFT answers the last break at which a line of `edit` still fits rather than
// the last break before `index`, for printable ASCII text, under Wine. Wine's control lays out a
// line by asking for a break past the line's end and measuring each answer, stepping back one word
// at a time until the line fits: some six measurements a line of the hex log. Answering the break
// that fits at once leaves it one, and the same lines. Only for the display's own writes: there the
// text the procedure gets starts at the line being laid out, which the measurement relies on.
class CReceiveBreakFit {
public:
    explicit CReceiveBreakFit(HWND edit);
    ~CReceiveBreakFit();
    CReceiveBreakFit(const CReceiveBreakFit&) = delete;
    CReceiveBreakFit& operator=(const CReceiveBreakFit&) = delete;

private:
    void* m_line = nullptr;  // the measuring context while this one is the active fit
};
