// Scan pacing: how long zarvik-cli's Query takes to reach a simulated camera at address N, against the
// ideal N x 30 ms. Prints one ratio per address; never fails on speed.
#include "camsim/SimRunner.h"
#include "cli/CliConsole.h"
#include "cli/CliHost.h"
#include "cli/CliOperations.h"
#include "protocol/AddressEngine.h"

#include <cstdio>
#include <thread>

namespace {
constexpr int ADDRESSES[] = {50, 128, 255};
constexpr unsigned BENCH_BAUD = 38400;
}  // namespace

int main() {
    std::printf("scan pacing: time to find the camera / (N x %u ms), %u baud, simulated camera on a pty\n",
                PERIOD_SCAN_MS, BENCH_BAUD);
    int failures = 0;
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
                const CliOutcome o = RunQuery(host);
                const double ideal = double(address) * PERIOD_SCAN_MS;
                if (o.result == RESULT_FOUND && o.address == address)
                    std::printf("address %3d: %6lld ms / %6.0f ms = %.3f\n", address,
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
    return failures ? 1 : 0;
}
