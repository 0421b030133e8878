// The wire-paced step: its arithmetic, and the step itself on the loop with a microsecond clock (the
// loop's timers count whole milliseconds; the last part of a wait is slept).
#include "cli/scan/WireStep.h"

#include "protocol/CameraReplies.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t US_PER_MS = 1000;
// Waits longer than this are left to the loop's timer; the rest is slept.
constexpr std::int64_t SLEEP_BELOW_US = 1500;
// While received bytes are on their way to the loop, it looks again this often.
constexpr std::int64_t INPUT_COMING_POLL_US = 100;

std::int64_t UsSince(Clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - from).count();
}

}  // namespace

unsigned WireStep::GraceMs() const {
    const std::int64_t us = LATE_LOOKBACK_STEPS * ExchangeUs() + HoldBoundMs() * US_PER_MS;
    return unsigned((us + US_PER_MS - 1) / US_PER_MS);
}

unsigned WireStep::ListenMs() const { return QuietGapMs(baud) + unsigned(HoldBoundMs()); }

WireStep PlanWireStep(unsigned baud, int holdMs, double turnaroundMs) {
    WireStep s;
    s.baud = baud;
    s.byteUs = ByteTimeUs(baud);
    s.queryUs = std::int64_t{QUERY_FRAME_LENGTH} * s.byteUs;
    s.turnaroundUs = turnaroundMs >= 0 ? std::int64_t(turnaroundMs * US_PER_MS + 0.5)
                                       : std::clamp<std::int64_t>(TURNAROUND_BYTE_TIMES * s.byteUs, TURNAROUND_MIN_US,
                                                                  TURNAROUND_MAX_US);
    s.holdMs = holdMs;
    return s;
}

ExchangeResult WireExchange(CCliHost& host, const Bytes& query, const WireStep& step) {
    ExchangeResult result;
    // What comes while the line goes quiet is judged with the step (a late reply, held back by an
    // adapter or by the kernel, is still credited to the query it answers).
    Heard before;
    if (!AwaitQuietLine(host, &result, &before)) {
        PutBefore(before, &result);
        return result;
    }
    const Bytes& got = result.received;
    Clock::time_point lastByte;
    host.SetRawListener([&](std::uint8_t b) {
        lastByte = Clock::now();
        KeepHeard(&result, b, host.LastLineActivityMs());
    });
    // The query's time for the attribution is taken before its write, so that every byte of its
    // reply comes after it; the step's own clock counts from the write (SendFrame returns then).
    const std::int64_t sentMs = host.NowMs();
    host.SendFrame(query);
    const Clock::time_point sent = Clock::now();
    result.sentMs = sentMs;
    const std::int64_t gapUs = std::int64_t(QuietGapMs(step.baud)) * US_PER_MS;
    const std::int64_t limitUs = step.ExchangeUs() + NEVER_QUIET_LIMIT_MS * US_PER_MS;
    const std::size_t expected = ReplyLength(ReplyKind::Query);
    // The step's end, in us from the send, for what has come so far. Our own echo (dropped with
    // --echo) is awaited to its end as a reply is.
    const auto endUs = [&]() -> std::int64_t {
        const bool heard = !got.empty();
        const bool echoing = host.EchoInProgress();
        std::int64_t end = !heard && !echoing && step.EndsEarly() ? step.SilentUs() : step.ExchangeUs();
        if (echoing) end = std::max(end, (host.LastLineActivityMs() - sentMs + UNFINISHED_WAIT_MS) * US_PER_MS);
        if (!heard) return end;
        const std::int64_t last = std::chrono::duration_cast<std::chrono::microseconds>(lastByte - sent).count();
        end = std::max(end, last + gapUs);
        if (ReplyUnderWay(got, expected)) end = std::max(end, last + std::int64_t(UNFINISHED_WAIT_MS) * US_PER_MS);
        return end;
    };
    for (;;) {
        // Bytes the loop has been handed already are judged before the clock is.
        if (EndsBy(host.Pump([&] { return !host.BytesQueuedBy(host.NowMs()); }, -1), &result)) break;
        if (host.IsQuitting()) {
            result.interrupted = true;
            break;
        }
        if (host.DeadlinePassed()) {
            result.timedOut = true;
            break;
        }
        const std::int64_t now = UsSince(sent);
        const std::int64_t end = endUs();
        // Bytes that the system or the channel holds and the loop has not seen are a reply that has
        // begun: a machine that runs the monitor thread late must not make the step end into it.
        const bool coming = now >= end && host.InputOnItsWay();
        if (now >= end && !coming) break;
        if (now >= limitUs) {
            result.neverQuiet = true;
            host.Line().SetNeverQuiet();
            break;
        }
        if (coming) {
            std::this_thread::sleep_for(std::chrono::microseconds(INPUT_COMING_POLL_US));
            continue;
        }
        const std::int64_t left = std::min(end, limitUs) - now;
        if (left < SLEEP_BELOW_US) {
            std::this_thread::sleep_for(std::chrono::microseconds(left));
            continue;
        }
        const std::size_t seen = got.size();
        const std::int64_t activity = host.LastLineActivityMs();
        // The loop's timer counts whole ms from a clock that stands between them: it is armed to wake
        // before the end, and armed again for what is left each time it wakes too early.
        const auto arm = [&](std::int64_t leftUs) {
            host.SetTimer(TIMER_CLI_STEP, UINT(std::max<std::int64_t>(1, (leftUs - US_PER_MS) / US_PER_MS)));
        };
        arm(left);
        const int r = host.Pump(
            [&] {
                if (got.size() != seen || host.LastLineActivityMs() != activity) return true;
                const std::int64_t stillUs = std::min(endUs(), limitUs) - UsSince(sent);
                if (stillUs < SLEEP_BELOW_US) return true;
                arm(stillUs);
                return false;
            },
            -1);
        host.KillTimer(TIMER_CLI_STEP);
        if (EndsBy(r, &result)) break;
    }
    host.KillTimer(TIMER_CLI_STEP);
    host.SetRawListener(nullptr);
    PutBefore(before, &result);
    return result;
}
