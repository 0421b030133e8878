// The batch loop: a survey of the bus at the start (what it holds is never handed out), then wait,
// poll, move each new camera, and repeat.
#include "cli/commands/BatchModify.h"

#include "cli/commands/ModifyPlan.h"
#include "cli/commands/Survey.h"
#include "cli/host/HostOutcome.h"
#include "cli/scan/BusScan.h"
#include "cli/scan/LineExchange.h"
#include "protocol/CameraFrames.h"  // the address range

#include <set>

namespace {

constexpr int LAST_ADDRESS = CAMERA_ADDRESS_COUNT - 1;

// Waits for the next poll: a second, cut short by bytes on the idle line (a camera powering on),
// after which the line must rest. Ended() when Ctrl-C, the port or the line ended the wait.
ExchangeResult WaitForACamera(CCliHost& host) {
    const ExchangeResult x = Listen(host, BATCH_POLL_PERIOD_MS, [](const Bytes& b) { return !b.empty(); });
    return x.Ended() || x.received.empty() ? x : WaitForQuiet(host, BATCH_SETTLE_MS);
}

std::string Summary(const std::vector<BatchMove>& moves) {
    std::string s;
    for (const BatchMove& m : moves)
        if (m.verified) s += (s.empty() ? "" : ", ") + std::to_string(m.from) + " -> " + std::to_string(m.to);
    return s;
}

}  // namespace

CliOutcome RunBatch(CCliHost& host, int firstAddress, unsigned stepMs,
                    const std::function<void(const std::string&)>& line) {
    const std::int64_t start = host.NowMs();
    CliOutcome o;
    o.command = "modify";
    o.batch = true;
    o.newAddress = firstAddress;

    // What the bus holds before the first camera comes.
    const CliOutcome bus = RunSurvey(host, stepMs);
    if (bus.result == RESULT_ECHO || bus.result == RESULT_INTERRUPTED || bus.result == RESULT_PORT_LOST ||
        bus.result == RESULT_LINE_BUSY || bus.result == RESULT_TIMED_OUT) {
        o.result = bus.result;
        o.exitCode = bus.exitCode;
        o.message = bus.message;
        FinishOutcome(host, &o, start);
        return o;
    }
    std::set<int> held;
    for (const SurveyCamera& c : bus.cameras) held.insert(c.address);
    for (const SurveyFault& f : bus.faults) held.insert(f.address);
    if (!held.empty()) host.Console().Note("already on the bus: " + bus.message);

    int next = firstAddress;
    bool failed = false;
    bool refused = false;
    bool interrupted = false;
    const char* cutBy = nullptr;  // RESULT_PORT_LOST or RESULT_LINE_BUSY
    int announced = -1;
    while (!refused && !interrupted && !cutBy && next <= LAST_ADDRESS) {
        if (held.count(next)) {
            refused = true;
            break;
        }
        if (announced != next)
            host.Console().Note("waiting for a camera (address " + std::to_string(next) + " is next)");
        announced = next;
        const ExchangeResult waited = WaitForACamera(host);
        if (waited.Ended()) {
            interrupted = waited.interrupted;
            cutBy = waited.portLost     ? RESULT_PORT_LOST
                    : waited.timedOut   ? RESULT_TIMED_OUT
                    : waited.neverQuiet ? RESULT_LINE_BUSY
                                        : nullptr;
            break;
        }
        const CliOutcome poll = RunSurvey(host, stepMs);
        if (poll.result == RESULT_INTERRUPTED || poll.result == RESULT_PORT_LOST || poll.result == RESULT_LINE_BUSY ||
            poll.result == RESULT_TIMED_OUT) {
            interrupted = poll.result == RESULT_INTERRUPTED;
            if (!interrupted)
                cutBy = poll.result == RESULT_PORT_LOST   ? RESULT_PORT_LOST
                        : poll.result == RESULT_TIMED_OUT ? RESULT_TIMED_OUT
                                                          : RESULT_LINE_BUSY;
            break;
        }
        for (const SurveyFault& f : poll.faults) held.insert(f.address);
        for (const SurveyCamera& c : poll.cameras) {
            if (held.count(c.address)) continue;
            if (held.count(next)) {
                refused = true;
                break;
            }
            ScanCamera camera;
            camera.address = c.address;
            // The new address is asked again right before the write: a camera may have come since
            // the survey.
            const MoveOutcome m = MoveCamera(host, camera, next, {true, true});
            const bool interruptedNow = m.result == RESULT_INTERRUPTED;
            const bool lost = m.result == RESULT_PORT_LOST;
            // A move cut short by Ctrl-C is listed too: the camera may hold the new address already.
            const char* outcome = m.verified       ? MOVE_VERIFIED
                                  : interruptedNow ? MOVE_INTERRUPTED
                                  : lost           ? MOVE_PORT_LOST
                                                   : MOVE_NOT_VERIFIED;
            o.moves.push_back({c.address, next, m.verified, outcome, m.message});
            line(m.headline);
            if (interruptedNow || lost || m.result == RESULT_TIMED_OUT || m.result == RESULT_LINE_BUSY) {
                interrupted = interruptedNow;
                if (!interruptedNow)
                    cutBy = lost                           ? RESULT_PORT_LOST
                            : m.result == RESULT_TIMED_OUT ? RESULT_TIMED_OUT
                                                           : RESULT_LINE_BUSY;
                failed = true;
                break;
            }
            if (m.result == RESULT_REFUSED) {
                // A camera answers at the new address now: it is taken, the camera waits for the next.
                held.insert(next);
                ++next;
                continue;
            }
            // A camera that did not move is not tried again: the operator looks at it. After a move
            // that is not verified the new address counts as taken all the same: the camera may hold
            // it, and a second camera there could only be parted by unplugging one.
            if (!m.verified) held.insert(c.address);
            if (m.verified || m.written) {
                held.insert(next);
                ++next;
            }
            if (!m.verified) failed = true;
            if (next > LAST_ADDRESS) break;
        }
    }

    const std::string done = Summary(o.moves);
    const std::string doneText = done.empty() ? "no camera addressed" : "addressed " + done;
    if (cutBy == RESULT_PORT_LOST) {
        SetPortLost(&o, "while waiting for the camera for address " + std::to_string(next));
        o.message += " So far: " + doneText + ".";
    } else if (cutBy == RESULT_TIMED_OUT) {
        o.result = RESULT_TIMED_OUT;
        o.exitCode = EXIT_FAILED;
        o.message = "The command's time ran out (" + doneText + ").";
    } else if (cutBy == RESULT_LINE_BUSY) {
        o.result = RESULT_LINE_BUSY;
        o.exitCode = EXIT_FAILED;
        o.message = "The line never went quiet: noise, a wrong rate or a device that streams (" + doneText + ").";
    } else if (refused) {
        o.result = RESULT_REFUSED;
        o.exitCode = EXIT_FAILED;
        o.message =
            "Address " + std::to_string(next) + " is already held by a camera on the bus: refused (" + doneText + ").";
    } else {
        o.result = RESULT_BATCH_ENDED;
        o.exitCode = failed ? EXIT_FAILED : EXIT_OK;
        o.message = std::string(interrupted ? "Interrupted" : "No address left after 255") + ": " + doneText + ".";
    }
    NoteLine(host, &o);
    FinishOutcome(host, &o, start);
    return o;
}
