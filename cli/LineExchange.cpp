// The exchange loop: the CLI's step timer wakes the loop at the end of the window or the quiet gap,
// and every received byte is a reason to look again.
#include "cli/LineExchange.h"

#include "cli/LinePacing.h"

#include <algorithm>

namespace {

// endMs has come, and every byte received before it has been handled (it may move the end).
bool Reached(const CCliHost& host, std::int64_t endMs) { return host.NowMs() >= endMs && !host.BytesQueuedBy(endMs); }

// Runs the loop until endMs is reached or bytes beyond seen have come. The loop's result.
int WaitUntil(CCliHost& host, std::int64_t endMs, const Bytes& got, std::size_t seen) {
    if (Reached(host, endMs)) return CHeadlessWindow::RUN_DONE;
    host.SetTimer(TIMER_CLI_STEP, UINT(std::max<std::int64_t>(1, endMs - host.NowMs())));
    return host.Pump([&] { return Reached(host, endMs) || got.size() != seen; }, -1);
}

// Takes the received bytes from the engine for one exchange: sends the frame (if any), then waits
// while endOf(bytes) lies ahead and stop(bytes) is false, until limitMs at most (negative: none).
ExchangeResult Gather(CCliHost& host, const Bytes* frame, const std::function<std::int64_t(const Bytes&)>& endOf,
                      const std::function<bool(const Bytes&)>& stop, std::int64_t limitMs = -1) {
    ExchangeResult result;
    Bytes& got = result.received;
    const std::int64_t startMs = host.NowMs();
    host.SetRawListener([&](std::uint8_t b) { got.push_back(b); });
    if (frame) host.SendFrame(*frame);
    for (;;) {
        std::int64_t endMs = endOf(got);
        if (Reached(host, endMs) || stop(got)) break;
        if (limitMs >= 0) {
            if (host.NowMs() - startMs >= limitMs) {
                result.neverQuiet = true;
                break;
            }
            endMs = std::min(endMs, startMs + limitMs);
        }
        const int r = WaitUntil(host, endMs, got, got.size());
        if (r == CHeadlessWindow::RUN_QUIT || r == CCliHost::RUN_PORT_LOST) {
            result.interrupted = r == CHeadlessWindow::RUN_QUIT;
            result.portLost = r == CCliHost::RUN_PORT_LOST;
            break;
        }
    }
    host.KillTimer(TIMER_CLI_STEP);
    host.SetRawListener(nullptr);
    return result;
}

}  // namespace

namespace {

// Sends the frame (if any) and gathers its answer; see Exchange.
ExchangeResult AwaitAnswer(CCliHost& host, const Bytes* frame, unsigned windowMs, std::size_t expected,
                           ExchangeEnd end) {
    // The frame goes out at once: the window counts from now.
    const std::int64_t sentMs = host.NowMs();
    const std::int64_t windowEnd = sentMs + windowMs;
    const std::int64_t gap = QuietGapMs(host.Baud());
    const auto endOf = [&](const Bytes& got) {
        // Every byte counts as traffic, a dropped echo too.
        const std::int64_t last = host.LastLineActivityMs();
        const bool heard = last >= sentMs;
        const bool unfinished = (!got.empty() && got.size() < expected) || host.EchoInProgress();
        const bool complete = end == ExchangeEnd::WhenComplete && got.size() >= expected;
        std::int64_t endMs = complete ? last + gap : windowEnd;
        if (heard) endMs = std::max(endMs, last + gap);
        if (unfinished) endMs = std::max(endMs, last + UNFINISHED_WAIT_MS);
        return endMs;
    };
    return Gather(
        host, frame, endOf, [](const Bytes&) { return false; }, windowMs + NEVER_QUIET_LIMIT_MS);
}

}  // namespace

ExchangeResult Exchange(CCliHost& host, const Bytes& frame, unsigned windowMs, std::size_t expected, ExchangeEnd end) {
    return AwaitAnswer(host, &frame, windowMs, expected, end);
}

ExchangeResult ListenForAnswer(CCliHost& host, unsigned windowMs, std::size_t expected) {
    return AwaitAnswer(host, nullptr, windowMs, expected, ExchangeEnd::AfterWindow);
}

ExchangeResult Listen(CCliHost& host, std::int64_t ms, const std::function<bool(const Bytes&)>& stop) {
    const std::int64_t endMs = host.NowMs() + ms;
    return Gather(
        host, nullptr, [endMs](const Bytes&) { return endMs; }, stop);
}

ExchangeResult WaitForQuiet(CCliHost& host, std::int64_t quietMs) {
    // Quiet once no byte has come for quietMs, counted from the start or from the last byte.
    const std::int64_t startMs = host.NowMs();
    const auto quietFrom = [&host, startMs, quietMs](const Bytes& got) {
        return (got.empty() ? startMs : std::max(startMs, host.LastLineActivityMs())) + quietMs;
    };
    return Gather(
        host, nullptr, quietFrom, [](const Bytes&) { return false; }, quietMs + NEVER_QUIET_LIMIT_MS);
}
