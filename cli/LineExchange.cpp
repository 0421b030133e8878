// The exchange loop: the CLI's step timer wakes the loop at the end of the window or the quiet gap,
// and every received byte is a reason to look again.
#include "cli/LineExchange.h"

#include "cli/LinePacing.h"

#include <algorithm>

namespace {

// Runs the loop until the clock reaches endMs or bytes beyond seen have come. False on Ctrl-C.
bool WaitUntil(CCliHost& host, std::int64_t endMs, const Bytes& got, std::size_t seen) {
    const std::int64_t now = host.NowMs();
    if (now >= endMs) return true;
    host.SetTimer(TIMER_CLI_STEP, UINT(endMs - now));
    const int r = host.RunUntil([&] { return host.NowMs() >= endMs || got.size() != seen; }, -1);
    return r != CHeadlessWindow::RUN_QUIT;
}

// Takes the received bytes from the engine for one exchange: sends the frame (if any), then waits
// while endOf(bytes) lies ahead and stop(bytes) is false.
ExchangeResult Gather(CCliHost& host, const Bytes* frame,
                      const std::function<std::int64_t(const Bytes&)>& endOf,
                      const std::function<bool(const Bytes&)>& stop) {
    ExchangeResult result;
    Bytes& got = result.received;
    host.SetRawListener([&](std::uint8_t b) { got.push_back(b); });
    if (frame) host.SendFrame(*frame);
    for (;;) {
        const std::int64_t endMs = endOf(got);
        if (host.NowMs() >= endMs || stop(got)) break;
        if (!WaitUntil(host, endMs, got, got.size())) {
            result.interrupted = true;
            break;
        }
    }
    host.KillTimer(TIMER_CLI_STEP);
    host.SetRawListener(nullptr);
    return result;
}

}  // namespace

ExchangeResult Exchange(CCliHost& host, const Bytes& frame, unsigned windowMs, std::size_t expected,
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
    return Gather(host, &frame, endOf, [](const Bytes&) { return false; });
}

ExchangeResult Listen(CCliHost& host, std::int64_t ms, const std::function<bool(const Bytes&)>& stop) {
    const std::int64_t endMs = host.NowMs() + ms;
    return Gather(host, nullptr, [endMs](const Bytes&) { return endMs; }, stop);
}

bool WaitForQuiet(CCliHost& host, std::int64_t quietMs) {
    const auto anyByte = [](const Bytes& b) { return !b.empty(); };
    for (;;) {
        const ExchangeResult x = Listen(host, quietMs, anyByte);
        if (x.interrupted) return false;
        if (x.received.empty()) return true;
    }
}
