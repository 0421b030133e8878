// The exchange loop: the CLI's step timer wakes the loop at the end of the window or the quiet gap,
// and every received byte is a reason to look again.
#include "cli/scan/LineExchange.h"

#include "cli/bus/LinePacing.h"

#include <algorithm>

namespace {

// The bytes one exchange keeps at most: many replies, far fewer than a stream brings in its limit.
constexpr std::size_t HEARD_LIMIT = 4096;

}  // namespace

void KeepHeard(ExchangeResult* result, std::uint8_t byte, std::int64_t atMs) {
    if (result->received.size() >= HEARD_LIMIT) return;
    result->received.push_back(byte);
    result->heard.push_back({byte, atMs});
}

namespace {

// endMs has come by the clock, and every byte the loop was given before it has been handled (it
// may move the end).
bool ClockReached(const CCliHost& host, std::int64_t endMs) {
    return host.NowMs() >= endMs && !host.BytesQueuedBy(endMs);
}

// ... and no byte is still held by the system or the channel: a loaded machine may run the monitor
// thread late, and the clock alone would end the window into a reply.
bool Reached(CCliHost& host, std::int64_t endMs) { return ClockReached(host, endMs) && !host.InputOnItsWay(); }

// Runs the loop until endMs is reached or bytes beyond seen have come, and for a millisecond at most
// while the clock is past the end with bytes on their way (the caller looks at them and its own
// limit). The loop's result.
int WaitUntil(CCliHost& host, std::int64_t endMs, const Bytes& got, std::size_t seen) {
    if (Reached(host, endMs)) return CHeadlessWindow::RUN_DONE;
    if (ClockReached(host, endMs)) {
        const std::int64_t from = host.NowMs();
        host.SetTimer(TIMER_CLI_STEP, 1);
        return host.Pump([&] { return got.size() != seen || host.NowMs() > from || !host.InputOnItsWay(); }, -1);
    }
    host.SetTimer(TIMER_CLI_STEP, UINT(std::max<std::int64_t>(1, endMs - host.NowMs())));
    return host.Pump([&] { return ClockReached(host, endMs) || got.size() != seen; }, -1);
}

// Gathers the bytes heard (our echo aside) while endOf(bytes) lies ahead and stop(bytes) is false,
// until limitMs at most (negative: none; then neverQuiet).
void Gather(CCliHost& host, ExchangeResult* result, const std::function<std::int64_t(const Bytes&)>& endOf,
            const std::function<bool(const Bytes&)>& stop, std::int64_t limitMs = -1) {
    const Bytes& got = result->received;
    const std::int64_t startMs = host.NowMs();
    host.SetRawListener([&](std::uint8_t b) { KeepHeard(result, b, host.LastLineActivityMs()); });
    for (;;) {
        std::int64_t endMs = endOf(got);
        if (Reached(host, endMs) || stop(got)) break;
        if (host.DeadlinePassed()) {
            result->timedOut = true;
            break;
        }
        if (limitMs >= 0) {
            if (host.NowMs() - startMs >= limitMs) {
                result->neverQuiet = true;
                break;
            }
            endMs = std::min(endMs, startMs + limitMs);
        }
        if (EndsBy(WaitUntil(host, endMs, got, got.size()), result)) break;
    }
    host.KillTimer(TIMER_CLI_STEP);
    host.SetRawListener(nullptr);
}

// The line has been silent for the quiet gap, and no byte waits to be handled.
// An echo under way holds the line for up to UNFINISHED_WAIT_MS after its last byte.
std::int64_t QuietFromMs(const CCliHost& host) {
    return host.LastLineActivityMs() +
           (host.EchoInProgress() ? UNFINISHED_WAIT_MS : std::int64_t(QuietGapMs(host.Baud())));
}

bool LineQuiet(CCliHost& host) { return host.NowMs() >= QuietFromMs(host) && !host.InputOnItsWay(); }

}  // namespace

bool EndsBy(int r, ExchangeResult* result) {
    result->interrupted = r == CHeadlessWindow::RUN_QUIT;
    result->portLost = r == CCliHost::RUN_PORT_LOST;
    result->timedOut = r == CCliHost::RUN_DEADLINE;
    return result->Ended();
}

bool AwaitQuietLine(CCliHost& host, ExchangeResult* x, Heard* kept) {
    if (LineQuiet(host)) return true;
    ExchangeResult before;
    const std::int64_t gap = QuietGapMs(host.Baud());
    Gather(
        host, &before, [&host](const Bytes&) { return QuietFromMs(host); }, [](const Bytes&) { return false; },
        NEVER_QUIET_LIMIT_MS);
    if (kept)
        kept->insert(kept->end(), before.heard.begin(), before.heard.end());
    else
        for (const Burst& b : CutBursts(before.heard, gap)) host.Line().AddForeign(b);
    x->interrupted = before.interrupted;
    x->portLost = before.portLost;
    x->neverQuiet = before.neverQuiet;
    x->timedOut = before.timedOut;
    if (x->neverQuiet) host.Line().SetNeverQuiet();
    return !x->Ended();
}

void PutBefore(const Heard& before, ExchangeResult* x) {
    if (before.empty()) return;
    Bytes bytes;
    for (const HeardByte& h : before) bytes.push_back(h.byte);
    x->heard.insert(x->heard.begin(), before.begin(), before.end());
    x->received.insert(x->received.begin(), bytes.begin(), bytes.end());
}

namespace {

// Sends the frame (if any) and gathers its answer; see Exchange.
ExchangeResult AwaitAnswer(CCliHost& host, const Bytes* frame, unsigned windowMs, std::size_t expected, ExchangeEnd end,
                           bool judgeBefore = false) {
    ExchangeResult result;
    Heard before;
    if (frame && !AwaitQuietLine(host, &result, judgeBefore ? &before : nullptr)) {
        PutBefore(before, &result);
        return result;
    }
    // The frame's time is taken before its write, so that every byte of an answer comes after it
    // (a loaded machine may run this thread late once the frame is written); the window counts
    // from the write.
    const std::int64_t sentMs = host.NowMs();
    if (frame) host.SendFrame(*frame);
    const std::int64_t windowEnd = host.NowMs() + windowMs;
    const std::int64_t gap = QuietGapMs(host.Baud());
    const auto endOf = [&](const Bytes& got) {
        // Every byte counts as traffic, a dropped echo too.
        const std::int64_t last = host.LastLineActivityMs();
        const bool heard = last >= sentMs;
        const bool unfinished = ReplyUnderWay(got, expected) || host.EchoInProgress();
        const bool complete = end == ExchangeEnd::WhenComplete && got.size() >= expected;
        std::int64_t endMs = complete ? last + gap : windowEnd;
        if (heard) endMs = std::max(endMs, last + gap);
        if (unfinished) endMs = std::max(endMs, last + UNFINISHED_WAIT_MS);
        return endMs;
    };
    if (frame) result.sentMs = sentMs;
    Gather(
        host, &result, endOf, [](const Bytes&) { return false; }, windowMs + NEVER_QUIET_LIMIT_MS);
    if (result.neverQuiet) host.Line().SetNeverQuiet();
    PutBefore(before, &result);
    return result;
}

}  // namespace

ExchangeResult Exchange(CCliHost& host, const Bytes& frame, unsigned windowMs, std::size_t expected, ExchangeEnd end,
                        bool judgeBefore) {
    return AwaitAnswer(host, &frame, windowMs, expected, end, judgeBefore);
}

ExchangeResult ListenForAnswer(CCliHost& host, unsigned windowMs, std::size_t expected) {
    return AwaitAnswer(host, nullptr, windowMs, expected, ExchangeEnd::AfterWindow);
}

ExchangeResult Listen(CCliHost& host, std::int64_t ms, const std::function<bool(const Bytes&)>& stop) {
    const std::int64_t endMs = host.NowMs() + ms;
    ExchangeResult result;
    Gather(
        host, &result, [endMs](const Bytes&) { return endMs; }, stop);
    return result;
}

ExchangeResult WaitForQuiet(CCliHost& host, std::int64_t quietMs) {
    // Quiet once no byte has come for quietMs, counted from the start or from the last byte.
    const std::int64_t startMs = host.NowMs();
    const auto quietFrom = [&host, startMs, quietMs](const Bytes& got) {
        return (got.empty() ? startMs : std::max(startMs, host.LastLineActivityMs())) + quietMs;
    };
    ExchangeResult result;
    Gather(
        host, &result, quietFrom, [](const Bytes&) { return false; }, quietMs + NEVER_QUIET_LIMIT_MS);
    return result;
}

ExchangeResult ListenBeforeTalking(CCliHost& host, std::int64_t listenMs, std::int64_t quietMs) {
    const std::int64_t startMs = host.NowMs();
    const auto endOf = [&host, startMs, listenMs, quietMs](const Bytes& got) {
        const std::int64_t listened = startMs + listenMs;
        return got.empty() ? listened : std::max(listened, host.LastLineActivityMs() + quietMs);
    };
    ExchangeResult result;
    Gather(
        host, &result, endOf, [](const Bytes&) { return false; }, listenMs + NEVER_QUIET_LIMIT_MS);
    for (const Burst& b : CutBursts(result.heard, QuietGapMs(host.Baud()))) host.Line().AddForeign(b);
    if (result.neverQuiet) host.Line().SetNeverQuiet();
    return result;
}

ExchangeResult ListenBeforeTalking(CCliHost& host) {
    const std::int64_t gap = QuietGapMs(host.Baud());
    return ListenBeforeTalking(host, LISTEN_BEFORE_TALK_MS, gap);
}
