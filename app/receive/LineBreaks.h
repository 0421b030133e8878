// The receive display's word-break procedure (edit 1010, Win32): the line breaks the edit control
// makes by itself, found from the text near the asked position rather than from the whole text.
#pragma once

#include <windows.h>

// EDITWORDBREAKPROCW. WB_LEFT: the last break before `index`; WB_RIGHT: the first break at or after
// `index` (at most `count`); WB_ISDELIMITER: whether the character at `index` is white space. A break
// is a position before which a line may end (Uniscribe's soft break), as the control's own
// procedure has it. That procedure analyses the control's whole text again after every change, and
// the receive text grows to millions of characters: each append then cost tens of milliseconds.
//
// Every answer looks only at a bounded window around `index`, whatever the control passes: Windows
// passes the control's whole text and its length (index counts from the text's start), Wine the
// line being laid out. So a call costs the same at the first byte of a log and at its millionth.
// WB_LEFT with no break in the window answers 0 (no break known: the control cuts the line where it
// is full, as on a text without breaks; a word jump of the caret goes to the start); WB_RIGHT with
// none answers the window's end.
int CALLBACK ReceiveWordBreakProc(LPWSTR text, int index, int count, int action);

// Characters analysed past `index` for WB_LEFT and on either side of it for the other answers:
// whether a line may end before a character depends on the characters beside it, never on ones
// this far away.
constexpr int RECEIVE_BREAK_LOOKAHEAD = 32;
// Characters looked at before `index` for WB_LEFT and from it for WB_RIGHT: more than any line of
// the display holds (a line of edit 1010 holds well under two hundred characters at any DPI), so
// the last break before the end of a line is always inside.
constexpr int RECEIVE_BREAK_WINDOW = 1024;

// How many characters the procedure has looked at (analysed, scanned or measured) since the
// program started: the measure of its cost per call, for tests (UI thread).
unsigned long long ReceiveWordBreakCharsLookedAt();

// While one lives, WB_LEFT answers the last break at which a line of `edit` still fits rather than
// the last break before `index`, for printable ASCII text, under Wine. Wine's control lays out a
// line by asking for a break past the line's end and measuring each answer, stepping back one word
// at a time until the line fits: several measurements a line of the hex log. Answering the break
// that fits at once leaves it one, and the same lines. Only for the display's own writes: there the
// text the procedure gets starts at the line being laid out, which the measurement relies on; an
// index beyond the window (the whole-text form of the call) gets the plain answer.
class CReceiveLineFit {
public:
    explicit CReceiveLineFit(HWND edit);
    ~CReceiveLineFit();
    CReceiveLineFit(const CReceiveLineFit&) = delete;
    CReceiveLineFit& operator=(const CReceiveLineFit&) = delete;

private:
    void* m_line = nullptr;  // the measuring context while this one is the active fit
};
