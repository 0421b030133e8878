// The receive display (see ReceiveDisplay.h).
#include "app/receive/ReceiveDisplay.h"

#include "app/receive/EditWrites.h"
#include "app/receive/LineBreaks.h"

namespace {

// The receive display holds a stream that is never trimmed; the edit control's default limit would
// stop it (and EM_REPLACESEL) after 30000 characters. 0 lifts the limit as far as the control goes.
constexpr WPARAM RECEIVE_TEXT_LIMIT = 0;

}  // namespace

CReceiveDisplay::CReceiveDisplay(CWnd* owner, int controlId, std::string& text)
    : m_owner(owner), m_controlId(controlId), m_text(text) {}

void CReceiveDisplay::Exchange(CDataExchange* pDX) {
    if (pDX->m_bSaveAndValidate) {
        WritePending();  // a pending append first, so that nothing is read back stale
        CString text(m_text);
        DDX_Text(pDX, m_controlId, text);
        m_text = text.str();
        m_gathering.Invalidate();
        return;
    }
    if (!m_hEdit) m_hEdit = pDX->PrepareCtrl(m_controlId);
    if (!m_hEdit) return;
    // The refresh fixes what the display shows; the gathering decides when the control is written.
    const CReceiveGathering::Decision decision =
        m_gathering.Refresh(m_text, m_bWriteAtOnce, ::GetTickCount64(), [this] { return ControlUntouched(); });
    if (decision.killTimer) m_owner->KillTimer(TIMER_RECEIVE_FLUSH);
    if (decision.armTimer > 0 && m_owner->SetTimer(TIMER_RECEIVE_FLUSH, decision.armTimer) == 0)
        Apply(m_gathering.TimerRefused(ControlUntouched(), m_text));
    Apply(decision.write);
}

void CReceiveDisplay::PrepareControl() {
    if (!m_hEdit) return;
    ::SendMessageW(m_hEdit, EM_SETLIMITTEXT, RECEIVE_TEXT_LIMIT, 0);
    // The same line breaks as the control's own procedure, without its analysis of the whole text
    // at every append.
    ::SendMessageW(m_hEdit, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(&ReceiveWordBreakProc));
}

void CReceiveDisplay::WritePending() {
    if (!m_gathering.Pending()) return;
    m_owner->KillTimer(TIMER_RECEIVE_FLUSH);
    Apply(m_gathering.TimerFired(ControlUntouched(), m_text));
}

bool CReceiveDisplay::OnTimer(UINT_PTR id) {
    if (id != TIMER_RECEIVE_FLUSH) return false;
    m_owner->KillTimer(TIMER_RECEIVE_FLUSH);  // also a stray expiry with nothing pending
    WritePending();
    return true;
}

bool CReceiveDisplay::ControlUntouched() const {
    // Typing into the box sets its modified flag; any other change shows in its length.
    return ::SendMessageW(m_hEdit, EM_GETMODIFY, 0, 0) == 0 && ::GetWindowTextLengthW(m_hEdit) == m_nShownChars;
}

void CReceiveDisplay::Apply(const CReceiveGathering::Write& write) {
    if (write.kind == CReceiveGathering::Kind::None || !m_hEdit) return;
    const ULONGLONG start = ::GetTickCount64();
    // Both write in pieces, show the text from its start with the caret at 0 and clear the modified
    // flag, which then tells the operator's typing from our writes. A replace takes the text from
    // the receive text itself (the gathering keeps no copy of it), an append the gathering's
    // pending bytes.
    if (write.kind == CReceiveGathering::Kind::Replace) {
        const std::size_t length = write.length < m_text.size() ? write.length : m_text.size();
        const std::wstring wide = AfxWideFromText(m_text.c_str(), static_cast<int>(length));
        m_nShownChars = static_cast<int>(ReplaceReceiveText(m_hEdit, wide));
    } else {
        const std::string& pending = m_gathering.PendingText();
        const std::wstring tail = AfxWideFromText(pending.c_str(), static_cast<int>(pending.size()));
        m_nShownChars = static_cast<int>(AppendReceiveText(m_hEdit, static_cast<std::size_t>(m_nShownChars), tail));
    }
    // A write costs a fixed part (the repaint) and a part per character: under a steady stream the
    // gathering time grows with the write time, so that the display takes a bounded share of the
    // UI thread and the per-write part is spread over many bytes.
    const ULONGLONG end = ::GetTickCount64();
    m_gathering.Applied(end, static_cast<unsigned>(end - start));
}
