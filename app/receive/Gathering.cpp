// The receive display's gathering (see Gathering.h).
#include "app/receive/Gathering.h"

CReceiveTextEnds::Step CReceiveTextEnds::Plan(const std::string& text, bool controlUntouched) const {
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

void CReceiveTextEnds::Written(const std::string& text) {
    m_known = true;
    m_length = text.size();
    const std::size_t keep = m_length < kProbeBytes ? m_length : kProbeBytes;
    m_head.assign(text, 0, keep);
    m_tail.assign(text, m_length - keep, keep);
}

void CReceiveTextEnds::Invalidate() {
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

CReceiveGathering::Decision CReceiveGathering::Refresh(const std::string& text, bool now, unsigned long long nowMs,
                                                       const std::function<bool()>& untouched) {
    // While a write is pending the control is checked when that write runs.
    const CReceiveTextEnds::Step step = m_ends.Plan(text, m_bPending || untouched());
    if (step.action == CReceiveTextEnds::Action::Replace) {
        m_ends.Written(text);
        m_pending.clear();
        return {{Kind::Replace, text.size()}, 0, m_bPending};
    }
    if (step.action == CReceiveTextEnds::Action::Append) {
        m_pending.append(text, step.from, std::string::npos);
        m_ends.Written(text);
    }
    const bool full = m_pending.size() >= RECEIVE_WRITE_MAX_BYTES;
    if (m_bPending) {
        if (!now && !full) return {{Kind::None, 0}, 0, false};  // the armed timer writes it
        return {{Kind::Append, 0}, 0, true};
    }
    if (step.action == CReceiveTextEnds::Action::None) return {{Kind::None, 0}, 0, false};
    const unsigned long long since = nowMs - m_nLastWriteMs;
    if (!now && !full && m_bEverWritten && since < m_nPeriodMs) {
        m_bPending = true;
        return {{Kind::None, 0}, static_cast<unsigned>(m_nPeriodMs - since), false};
    }
    return {{Kind::Append, 0}, 0, false};
}

CReceiveGathering::Write CReceiveGathering::TimerFired(bool untouched, const std::string& text) {
    if (!m_bPending) return {Kind::None, 0};
    if (untouched && m_ends.Known()) return {Kind::Append, 0};
    const std::size_t length = m_ends.WrittenLength();
    // The receive text still begins with the last refresh point's text when, compared at its ends,
    // it is that text or an append to it.
    if (m_ends.Known() && m_ends.Plan(text, true).action != CReceiveTextEnds::Action::Replace)
        return {Kind::Replace, length};
    m_ends.Written(text);
    return {Kind::Replace, text.size()};
}

void CReceiveGathering::Applied(unsigned long long nowMs, unsigned tookMs) {
    m_pending.clear();
    // A large replace or first write may have grown the block; the next writes need a few KiB.
    if (m_pending.capacity() > 2 * RECEIVE_WRITE_MAX_BYTES) std::string().swap(m_pending);
    m_bPending = false;
    m_bEverWritten = true;
    m_nLastWriteMs = nowMs;
    m_nPeriodMs = ReceiveFlushPeriod(tookMs);
}

void CReceiveGathering::Invalidate() { m_ends.Invalidate(); }
