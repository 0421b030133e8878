// CReceiveDisplay: the receive display (edit 1010, Win32), the one owner of what the control shows
// and of every write into it. A refresh fixes the text the display is to show; the gathering decides
// when the control is written (Gathering.h), the writes go in pieces with the scroll bar held and
// the lines fitted (EditWrites.h, LineBreaks.h).
#pragma once

#include <string>

#include "app/receive/Gathering.h"
#include "framework/Afx.h"

// The display's own timer on its owner window (the engine's timers are 1 to 5): writes what was
// gathered since the last write.
constexpr UINT_PTR TIMER_RECEIVE_FLUSH = 6;

class CReceiveDisplay {
public:
    // owner: the dialog that holds control controlId and gets the display's timer; text: the text
    // the display shows (the engine's receive text), which the display reads and never copies whole.
    CReceiveDisplay(CWnd* owner, int controlId, std::string& text);
    CReceiveDisplay(const CReceiveDisplay&) = delete;
    CReceiveDisplay& operator=(const CReceiveDisplay&) = delete;

    // The control's half of the owner's data exchange. Refresh direction: the text now is what the
    // display is to show; written now or gathered. Save direction: what is pending is written, then
    // the control's text is read back into the text.
    void Exchange(CDataExchange* pDX);
    // Once the control exists: its text limit lifted and our word breaks set.
    void PrepareControl();
    // While set, a refresh is written at once (one the operator asked for: Clear, Help, open).
    void SetWriteAtOnce(bool atOnce) { m_bWriteAtOnce = atOnce; }
    // Writes what the refreshes gathered, before the text changes without a refresh (a new scan
    // empties it) and the display is to keep showing the last refresh's text.
    void WritePending();
    // The owner's WM_TIMER: true if it was the display's timer.
    bool OnTimer(UINT_PTR id);

private:
    bool ControlUntouched() const;
    void Apply(const CReceiveGathering::Write& write);

    CWnd* const m_owner;
    const int m_controlId;
    std::string& m_text;
    CReceiveGathering m_gathering;  // what the control is to show, and when it is written
    int m_nShownChars = 0;          // UTF-16 length of the control after our last write
    bool m_bWriteAtOnce = false;
    HWND m_hEdit = nullptr;  // the control, found at the first exchange
};
