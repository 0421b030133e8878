// The fast scan step with the adapter's latency timer added.
#include "cli/scan/LatencyTimer.h"

#include "cli/bus/LinePacing.h"
#include "cli/ports/PortList.h"

#include <set>

namespace {
// A timer of 1 ms is what the adapter can do at best: no advice for it.
constexpr int LATENCY_WORTH_A_NOTE_MS = 2;
}  // namespace

unsigned FastStepWithLatencyMs(unsigned baud, int latencyMs) {
    return FastStepMs(baud) + unsigned(latencyMs > 0 ? latencyMs : 0);
}

std::string LatencyNote(const std::string& port, int latencyMs, unsigned baud, const std::string& howToLower) {
    return "The adapter of " + port + " holds received bytes for up to " + std::to_string(latencyMs) +
           " ms (its latency timer): each fast step is lengthened to " +
           std::to_string(FastStepWithLatencyMs(baud, latencyMs)) + " ms at " + std::to_string(baud) +
           " baud. To set the timer to 1 ms: " + howToLower;
}

namespace {
// The ports whose timer has been noted (the command line's one thread).
bool FirstNote(const std::string& port) {
    static std::set<std::string> noted;
    return noted.insert(port).second;
}
}  // namespace

unsigned FastStepOnPortMs(CCliHost& host, const std::string& port, unsigned baud) {
    const int latency = AdapterLatencyMs(port);
    if (latency >= LATENCY_WORTH_A_NOTE_MS && FirstNote(port))
        host.Console().Note(LatencyNote(port, latency, baud, LatencyTimerAdvice(port)));
    return FastStepWithLatencyMs(baud, latency);
}

WireStep WireStepOnPort(CCliHost& host, const std::string& port, unsigned baud, double turnaroundMs) {
    const WireStep step = PlanWireStep(baud, AdapterHoldMs(port), turnaroundMs);
    if (step.holdMs >= LATENCY_WORTH_A_NOTE_MS && FirstNote(port))
        host.Console().Note("The adapter of " + port + " holds received bytes for up to " +
                            std::to_string(step.holdMs) +
                            " ms (its latency timer): each step is paced by the line, and a reply that reaches us "
                            "late is credited to the address it names. To set the timer to 1 ms: " +
                            LatencyTimerAdvice(port));
    return step;
}
