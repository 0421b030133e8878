// Scan pacing: how long zarvik-cli's Query takes to reach a simulated camera at address N, against the
// ideal N x step, for the engine's 30 ms step and the --fast step. Prints one ratio per address and
// step; never fails on speed.
#include "camsim/SimRunner.h"
#include "cli/bus/LinePacing.h"
#include "cli/commands/CliOperations.h"
#include "cli/host/CliConsole.h"
#include "cli/host/CliHost.h"
#include "protocol/AddressEngine.h"

#include <cstdio>
#include <thread>

namespace {
constexpr int ADDRESSES[] = {50, 128, 255};
constexpr unsigned BENCH_BAUD = 38400;
}  // namespace

int main() {
    std::printf("scan pacing: time to find the camera / (N x step), %u baud, simulated camera on a pty\n", BENCH_BAUD);
    int failures = 0;
    for (const unsigned fastStep : {0u, FastStepMs(BENCH_BAUD)}) {
        for (int address : ADDRESSES) {
            SimConfig config;
            config.addresses = {std::uint8_t(address)};
            CSimRunner sim(config);
            std::string error;
            if (!sim.Open(&error)) {
                std::fprintf(stderr, "cannot start the simulated camera: %s\n", error.c_str());
                return 1;
            }
            std::thread camera([&sim] { sim.Run(nullptr); });
            {
                CCliConsole console(false);
                CCliHost host(&console);
                if (host.Open(sim.PortPath(), 1, BENCH_BAUD, &error)) {
                    host.SetFastScan(fastStep);
                    const CliOutcome o = RunQuery(host);
                    const unsigned step = fastStep ? fastStep : PERIOD_SCAN_MS;
                    const double ideal = double(address) * step;
                    if (o.result == RESULT_FOUND && o.address == address)
                        std::printf("step %2u ms, address %3d: %6lld ms / %6.0f ms = %.3f\n", step, address,
                                    static_cast<long long>(o.elapsedMs), ideal, double(o.elapsedMs) / ideal);
                    else
                        std::printf("address %3d: %s (%s)\n", address, o.result.c_str(), o.message.c_str()), ++failures;
                    host.Close();
                } else {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    ++failures;
                }
            }
            sim.Stop();
            camera.join();
        }
    }
    return failures ? 1 : 0;
}
