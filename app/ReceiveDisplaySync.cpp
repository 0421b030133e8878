// Incremental refresh of the receive display (see ReceiveDisplaySync.h).
#include "app/ReceiveDisplaySync.h"

CReceiveDisplaySync::Step CReceiveDisplaySync::Plan(const std::string& text, bool controlUntouched) const
{
    if (!m_known || !controlUntouched)
        return {Action::Replace, 0};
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

void CReceiveDisplaySync::Written(const std::string& text)
{
    m_known = true;
    m_length = text.size();
    const std::size_t keep = m_length < kProbeBytes ? m_length : kProbeBytes;
    m_head.assign(text, 0, keep);
    m_tail.assign(text, m_length - keep, keep);
}

void CReceiveDisplaySync::Invalidate()
{
    m_known = false;
    m_length = 0;
    m_head.clear();
    m_tail.clear();
}

unsigned ReceiveFlushPeriod(unsigned lastWriteMs)
{
    const unsigned scaled = lastWriteMs > RECEIVE_FLUSH_MAX_MS / RECEIVE_FLUSH_WRITE_FACTOR
                                ? RECEIVE_FLUSH_MAX_MS
                                : RECEIVE_FLUSH_WRITE_FACTOR * lastWriteMs;
    return scaled < RECEIVE_FLUSH_MIN_MS ? RECEIVE_FLUSH_MIN_MS : scaled;
}
