// Keeps the receive display (edit 1010) equal to the receive text without rewriting it all for every
// byte: while the text only grows and the control still holds exactly what was written last, only
// the new tail is appended. Pure logic; the dialog applies each step to the edit control.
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
// control lays out appended text at some 8-18 us a character even in pieces, so under a fast stream
// the time alone would gather writes that hold the UI thread, and with it the port's next byte, for
// a second; this keeps each write to a few hundred milliseconds (three pieces of the control's
// writes), while the fixed part of a write (the scroll bar, the caret, the repaint: some 20-30 ms)
// is still spread over thousands of characters.
constexpr std::size_t RECEIVE_WRITE_MAX_BYTES = 4096;
unsigned ReceiveFlushPeriod(unsigned lastWriteMs);

// Where a piece of `text` that starts at `from` and is to hold about `piece` characters ends (at
// most text.size()): never between the two halves of a surrogate pair or of a CR LF, which the
// receive display would otherwise take as two characters or two line ends for the moment.
std::size_t ReceivePieceEnd(const std::wstring& text, std::size_t from, std::size_t piece);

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

// When the receive display is written. Every refresh point fixes what the display is to show (the
// text at that moment); the writes that bring the control there are gathered: the first refresh
// after a quiet spell is written at once, later ones within the gathering period are appended
// together when the period ends or when RECEIVE_WRITE_MAX_BYTES have gathered. A pending write
// always writes the text of the last refresh point, never a text the receive text took later
// without a refresh (a new scan empties it, and the display keeps its old text until the next
// refresh). A refresh that replaces the text, or one the operator asked for (Clear, Help, open), is
// written at once. Pure logic; the dialog applies each write and runs the timer.
class CReceiveDisplayWriter {
public:
    enum class Kind { None, Append, Replace };
    struct Write {
        Kind kind;
        std::size_t from;  // Append: the first byte of Text() still to be written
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
    // The gathering timer fired: the pending write (none when nothing is pending).
    Write TimerFired(bool untouched) const;
    // The timer could not be armed: the pending write, to be applied at once.
    Write TimerRefused(bool untouched) const { return TimerFired(untouched); }
    // The write was applied at nowMs and took tookMs.
    void Applied(unsigned long long nowMs, unsigned tookMs);
    // Forgets what the control holds: the next refresh writes the whole text.
    void Invalidate();

    const std::string& Text() const { return m_text; }  // the text of the last refresh point
    bool Pending() const { return m_bPending; }
    unsigned PeriodMs() const { return m_nPeriodMs; }

private:
    CReceiveDisplaySync m_sync;  // the ends of m_text
    std::string m_text;
    std::size_t m_nWritten = 0;  // bytes of m_text in the control
    bool m_bPending = false;     // m_text holds bytes the control does not show yet; the timer runs
    bool m_bEverWritten = false;
    unsigned long long m_nLastWriteMs = 0;
    unsigned m_nPeriodMs = RECEIVE_FLUSH_MIN_MS;
};
