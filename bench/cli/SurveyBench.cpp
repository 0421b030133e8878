// Survey time: a whole survey of the 256 addresses by zarvik-cli with --fast (steps paced by the wire),
// against the 7.68 s of the engine's 30 ms scan, at 38400 and 115200 baud, with simulated cameras on a pty. Prints one
// ratio per rate (and the 30 ms survey for reference); never fails on speed.
#include "camsim/SimRunner.h"
#include "cli/bus/LinePacing.h"
#include "cli/commands/Survey.h"
#include "cli/host/CliConsole.h"
#include "cli/host/CliHost.h"
#include "cli/scan/WireStep.h"
#include "protocol/AddressEngine.h"
#include "protocol/CameraFrames.h"

#include <cstdio>
#include <thread>

namespace {

const std::vector<std::uint8_t> CAMERAS = {5, 18, 200};
constexpr double SCAN_30MS_S = CAMERA_ADDRESS_COUNT * PERIOD_SCAN_MS / 1000.0;  // 7.68 s

struct Run {
    unsigned baud;
    bool fast;
};
constexpr Run RUNS[] = {{38400, true}, {115200, true}, {38400, false}};

// False when the survey did not list exactly the simulated cameras.
bool Survey(const Run& run) {
    SimConfig config;
    config.addresses = CAMERAS;
    config.knobs.baud = run.baud;
    CSimRunner sim(config);
    std::string error;
    if (!sim.Open(&error)) {
        std::fprintf(stderr, "cannot start the simulated cameras: %s\n", error.c_str());
        return false;
    }
    std::thread cameras([&sim] { sim.Run(nullptr); });
    bool ok = false;
    {
        CCliConsole console(false);
        CCliHost host(&console);
        if (host.Open(sim.PortPath(), 1, run.baud, &error)) {
            // --fast on a pty, which holds nothing back: the wire-paced step.
            const WireStep wire = PlanWireStep(run.baud, 0, -1);
            const unsigned step = run.fast ? unsigned((wire.ExchangeUs() + 999) / 1000) : PERIOD_SCAN_MS;
            const CliOutcome o = run.fast ? RunSurvey(host, wire) : RunSurvey(host, step);
            ok = o.cameras.size() == CAMERAS.size() && o.faults.empty();
            const double s = double(o.elapsedMs) / 1000.0;
            std::printf("survey %-6s step %2u ms, %6u baud: %5.2f s / %.2f s = %.3f%s\n", run.fast ? "--fast" : "30 ms",
                        step, run.baud, s, SCAN_30MS_S, s / SCAN_30MS_S, ok ? "" : "  (wrong list of cameras)");
            host.Close();
        } else {
            std::fprintf(stderr, "%s\n", error.c_str());
        }
    }
    sim.Stop();
    cameras.join();
    return ok;
}

}  // namespace

int main() {
    std::printf("survey time / the 30 ms scan's 256 x 30 ms; cameras at 5, 18, 200 on a pty\n");
    int failures = 0;
    for (const Run& r : RUNS) failures += Survey(r) ? 0 : 1;
    return failures ? 1 : 0;
}
