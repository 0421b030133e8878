// Keeps the receive display (edit 1010) equal to the receive text without rewriting it all for every
// byte: while the text only grows and the control still holds exactly what was written last, only
// the new tail is appended. Pure logic; the dialog applies each step to the edit control.
#pragma once

#include <cstddef>
#include <string>

// How long the display gathers new bytes before it writes them, given how long the last write
// took: at least RECEIVE_FLUSH_MIN_MS (a reply shows at once to the eye), else
// RECEIVE_FLUSH_WRITE_FACTOR times the last write; at most RECEIVE_FLUSH_MAX_MS. A write holds up
// the port's monitor thread (its next byte waits for the UI thread), and part of a write's cost is
// the same whatever its size, so under a stream the gathering grows until writing takes about a
// ninth of the UI thread.
constexpr unsigned RECEIVE_FLUSH_MIN_MS = 40;
constexpr unsigned RECEIVE_FLUSH_MAX_MS = 500;
constexpr unsigned RECEIVE_FLUSH_WRITE_FACTOR = 8;
unsigned ReceiveFlushPeriod(unsigned lastWriteMs);

class CReceiveDisplaySync {
public:
    enum class Action { None, Append, Replace };

    struct Step {
        Action action;
        std::size_t from;  // Append: the first byte of the text still to be written
    };

    // The step that brings the control to `text`. controlUntouched: the control still holds what
    // was last written (the operator has not typed into it and its length agrees).
    Step Plan(const std::string& text, bool controlUntouched) const;

    // Records that the control now holds `text`.
    void Written(const std::string& text);

    // Forgets what was written: the next step replaces the whole text.
    void Invalidate();

    std::size_t WrittenLength() const { return m_length; }

    // Bytes kept from each end of the written text to tell an append from a replacement. Keeping
    // and comparing the whole text at every byte would make a long stream quadratic again.
    static constexpr std::size_t kProbeBytes = 256;

private:
    bool m_known = false;
    std::size_t m_length = 0;
    std::string m_head;  // the first bytes written, at most kProbeBytes
    std::string m_tail;  // the last bytes written, at most kProbeBytes
};
