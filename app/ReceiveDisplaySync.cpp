// Incremental refresh of the receive display (see ReceiveDisplaySync.h).
#include "app/ReceiveDisplaySync.h"

CReceiveDisplaySync::Step CReceiveDisplaySync::Plan(const std::string& text, bool controlUntouched) const {
    if (!m_known || !controlUntouched) return {Action::Replace, 0};
    if (text.size() == m_length && text.compare(0, m_head.size(), m_head) == 0 &&
        text.compare(m_length - m_tail.size(), m_tail.size(), m_tail) == 0)
        return {Action::None, 0};
    // Appending is right only when the old text is the start of the new one. An emptied or replaced
    // text (Clear, Help, a new scan) is written whole; the dialog also calls Invalidate wherever it
    // replaces the text itself, so the two ends compared here only back that up.
    if (text.size() > m_length && text.compare(0, m_head.size(), m_head) == 0 &&
        text.compare(m_length - m_tail.size(), m_tail.size(), m_tail) == 0)
        return {Action::Append, m_length};
    return {Action::Replace, 0};
}

void CReceiveDisplaySync::Written(const std::string& text) {
    m_known = true;
    m_length = text.size();
    const std::size_t keep = m_length < kProbeBytes ? m_length : kProbeBytes;
    m_head.assign(text, 0, keep);
    m_tail.assign(text, m_length - keep, keep);
}

void CReceiveDisplaySync::Invalidate() {
    m_known = false;
    m_length = 0;
    m_head.clear();
    m_tail.clear();
}

unsigned ReceiveFlushPeriod(unsigned lastWriteMs) {
    const unsigned scaled = lastWriteMs > RECEIVE_FLUSH_MAX_MS / RECEIVE_FLUSH_WRITE_FACTOR
                                ? RECEIVE_FLUSH_MAX_MS
                                : RECEIVE_FLUSH_WRITE_FACTOR * lastWriteMs;
    return scaled < RECEIVE_FLUSH_MIN_MS ? RECEIVE_FLUSH_MIN_MS : scaled;
}

CReceiveDisplayWriter::Decision CReceiveDisplayWriter::Refresh(const std::string& text, bool now,
                                                               unsigned long long nowMs,
                                                               const std::function<bool()>& untouched) {
    // While a write is pending the control is checked when that write runs.
    const CReceiveDisplaySync::Step step = m_sync.Plan(text, m_bPending || untouched());
    if (step.action == CReceiveDisplaySync::Action::Replace) {
        m_text = text;
        m_sync.Written(m_text);
        return {{Kind::Replace, 0}, 0, m_bPending};
    }
    if (step.action == CReceiveDisplaySync::Action::Append) {
        m_text.append(text, step.from, std::string::npos);
        m_sync.Written(m_text);
    }
    const bool full = m_text.size() - m_nWritten >= RECEIVE_WRITE_MAX_BYTES;
    if (m_bPending) {
        if (!now && !full) return {{Kind::None, 0}, 0, false};  // the armed timer writes it
        return {{Kind::Append, m_nWritten}, 0, true};
    }
    if (step.action == CReceiveDisplaySync::Action::None) return {{Kind::None, 0}, 0, false};
    const unsigned long long since = nowMs - m_nLastWriteMs;
    if (!now && !full && m_bEverWritten && since < m_nPeriodMs) {
        m_bPending = true;
        return {{Kind::None, 0}, static_cast<unsigned>(m_nPeriodMs - since), false};
    }
    return {{Kind::Append, m_nWritten}, 0, false};
}

CReceiveDisplayWriter::Write CReceiveDisplayWriter::TimerFired(bool untouched) const {
    if (!m_bPending) return {Kind::None, 0};
    return untouched ? Write{Kind::Append, m_nWritten} : Write{Kind::Replace, 0};
}

void CReceiveDisplayWriter::Applied(unsigned long long nowMs, unsigned tookMs) {
    m_nWritten = m_text.size();
    m_bPending = false;
    m_bEverWritten = true;
    m_nLastWriteMs = nowMs;
    m_nPeriodMs = ReceiveFlushPeriod(tookMs);
}

void CReceiveDisplayWriter::Invalidate() {
    m_sync.Invalidate();
    m_nWritten = 0;
}

std::size_t ReceivePieceEnd(const std::wstring& text, std::size_t from, std::size_t piece) {
    if (piece == 0) piece = 1;
    if (from >= text.size() || text.size() - from <= piece) return text.size();
    std::size_t end = from + piece;
    const wchar_t last = text[end - 1];
    const bool highSurrogate = last >= 0xD800 && last <= 0xDBFF;
    if (highSurrogate || (last == L'\r' && text[end] == L'\n')) ++end;
    return end;
}
