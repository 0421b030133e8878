// The receive display's gathering: which text the display is to show after a refresh point, and
// when the control is written, so that a stream is appended in few writes rather than rewritten for
// every byte. Pure logic; CReceiveDisplay applies each write to the edit control and runs the timer.
#pragma once

#include <cstddef>
#include <functional>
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
// At most this much gathered text is appended in one write, whatever the time. Under Wine the edit
// control's layout of appended text costs microseconds a character even in pieces, so under a fast
// stream the time alone would gather writes that hold the UI thread, and with it the port's next
// byte, for a second; this keeps each write to a few pieces of the control's writes, while the fixed
// part of a write (the scroll bar, the caret, the repaint) is still spread over thousands of
// characters. The figures: docs/receive-display.md.
constexpr std::size_t RECEIVE_WRITE_MAX_BYTES = 4096;
unsigned ReceiveFlushPeriod(unsigned lastWriteMs);

// Tells an append from a replacement: while the text only grows and the control still holds exactly
// what was written last, only the new tail is appended.
class CReceiveTextEnds {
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
    bool Known() const { return m_known; }

    // Bytes kept from each end of the written text to tell an append from a replacement. Keeping
    // and comparing the whole text at every byte would make a long stream quadratic again.
    static constexpr std::size_t kProbeBytes = 256;

private:
    bool m_known = false;
    std::size_t m_length = 0;
    std::string m_head;  // the first bytes written, at most kProbeBytes
    std::string m_tail;  // the last bytes written, at most kProbeBytes
};

// When the receive display is written. Every refresh point fixes what the display is to show (the
// text at that moment); the writes that bring the control there are gathered: the first refresh
// after a quiet spell is written at once, later ones within the gathering period are appended
// together when the period ends or when RECEIVE_WRITE_MAX_BYTES have gathered. A pending write
// always writes the text of the last refresh point, never a text the receive text took later
// without a refresh (a new scan empties it, and the display keeps its old text until the next
// refresh). A refresh that replaces the text, or one the operator asked for (Clear, Help, open), is
// written at once.
//
// The writer keeps no copy of the receive text: only the refreshed bytes the control does not show
// yet (at most about RECEIVE_WRITE_MAX_BYTES) and the ends it compares. A write that replaces the
// control's text takes it from the receive text itself, whose start is the text of the last refresh
// point while that text only grows.
class CReceiveGathering {
public:
    enum class Kind { None, Append, Replace };
    struct Write {
        Kind kind;
        std::size_t length;  // Replace: the control's whole text is the first `length` bytes of the receive text
    };
    struct Decision {
        Write write;        // to apply now
        unsigned armTimer;  // > 0: arm the gathering timer for this many ms
        bool killTimer;     // the pending write is part of `write` (or superseded): stop the timer
    };

    // A refresh point: the display is to show `text`. untouched: asks whether the control still
    // holds what was last written (the operator has not typed into it); asked only when it matters.
    Decision Refresh(const std::string& text, bool now, unsigned long long nowMs,
                     const std::function<bool()>& untouched);
    // The gathering timer fired: the pending write (none when nothing is pending). `text` is the
    // receive text now; a replace (the operator typed into the control) writes its first bytes, the
    // text of the last refresh point. Should the receive text no longer begin with that (emptied
    // since without a refresh; the dialog writes what is pending before its engine empties the
    // text), the replace writes the receive text as it is.
    Write TimerFired(bool untouched, const std::string& text);
    // The timer could not be armed: the pending write, to be applied at once.
    Write TimerRefused(bool untouched, const std::string& text) { return TimerFired(untouched, text); }
    // The write was applied at nowMs and took tookMs.
    void Applied(unsigned long long nowMs, unsigned tookMs);
    // Forgets what the control holds: the next write replaces the whole text.
    void Invalidate();

    // Append: the bytes to append, the refreshed bytes the control does not show yet.
    const std::string& PendingText() const { return m_pending; }
    bool Pending() const { return m_bPending; }
    unsigned PeriodMs() const { return m_nPeriodMs; }
    // The bytes the writer holds for its next write (its memory, beside the receive text's own).
    std::size_t KeptBytes() const { return m_pending.capacity(); }

private:
    CReceiveTextEnds m_ends;  // the length and the ends of the last refresh point's text
    std::string m_pending;    // its bytes that the control does not show yet
    bool m_bPending = false;  // the control does not show all of it yet; the timer runs
    bool m_bEverWritten = false;
    unsigned long long m_nLastWriteMs = 0;
    unsigned m_nPeriodMs = RECEIVE_FLUSH_MIN_MS;
};
