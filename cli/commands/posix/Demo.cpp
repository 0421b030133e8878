// The demo on POSIX: CSimRunner on a pty in a thread, the engine against it through the real channel.
#include "cli/commands/Demo.h"

#include "camsim/SimRunner.h"
#include "cli/commands/CliOperations.h"
#include "cli/commands/ModifyPlan.h"
#include "protocol/BaudRates.h"

#include <cstdio>
#include <random>
#include <thread>

namespace {

constexpr unsigned DEMO_BAUD = BAUD_DEFAULT;  // the simulated camera's own default too

void Say(bool json, const std::string& line) {
    // Under json the progress lines are dropped; the steps still reach the caller in o.steps.
    if (json) return;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

CliOutcome RunDemo(CCliHost& host, bool json) {
    CliOutcome o;
    o.command = "demo";
    o.result = RESULT_DEMO_FAILED;
    o.exitCode = EXIT_FAILED;
    const std::int64_t start = host.NowMs();

    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> anyAddress(0, 255);
    const int first = anyAddress(pick);
    // Drawn again until it differs from the first: with equal addresses the last query would
    // succeed even if the camera had not moved.
    int second = anyAddress(pick);
    while (second == first) second = anyAddress(pick);

    SimConfig config;
    config.addresses = {std::uint8_t(first)};
    CSimRunner sim(config);
    std::string error;
    if (!sim.Open(&error)) {
        o.result = RESULT_PORT_ERROR;
        o.exitCode = EXIT_PORT_ERROR;
        o.message = "cannot start the simulated camera: " + error;
        return o;
    }
    // The camera needs its own thread because the queries below hold this one while they wait for
    // its replies. From here on the function must reach Stop and join before it returns, as
    // destroying a joinable std::thread terminates the program.
    std::thread camera([&sim] { sim.Run(nullptr); });
    o.port = sim.PortPath();
    o.baud = DEMO_BAUD;
    o.address = first;
    o.newAddress = second;
    Say(json, "Simulated camera on " + sim.PortPath() + " at address " + AddressText(first) + ", " +
                  std::to_string(DEMO_BAUD) + " baud.");

    if (!host.Open(sim.PortPath(), 1, DEMO_BAUD, &error)) {
        o.result = RESULT_PORT_ERROR;
        o.exitCode = EXIT_PORT_ERROR;
        o.message = error;
    } else {
        // Stamps port and baud on each outcome, since the operations are called directly and not
        // through RunOnPort, which would fill them in.
        auto step = [&](CliOutcome s, const std::string& what) {
            s.port = o.port;
            s.baud = o.baud;
            s.baudsTried = {o.baud};
            Say(json, what + ": " + s.message + " (" + std::to_string(s.elapsedMs) + " ms)");
            o.steps.push_back(s);
            return o.steps.back();
        };
        const CliOutcome q1 = step(RunQuery(host), "1. query");
        const bool found = q1.result == RESULT_FOUND && q1.address == first;
        const CliOutcome m =
            found ? step(RunModify(host, second), "2. modify to " + AddressText(second)) : CliOutcome{};
        // RunModify asks for no check of the old address, so a good move comes back as
        // RESULT_MODIFIED, not RESULT_VERIFIED. A skipped step is a blank outcome, and the leading
        // flag keeps it from counting.
        const bool modified = found && m.result == RESULT_MODIFIED;
        const CliOutcome q2 = modified ? step(RunQuery(host), "3. query") : CliOutcome{};
        const bool ok = modified && q2.result == RESULT_FOUND && q2.address == second;
        o.result = ok ? RESULT_DEMO_OK : RESULT_DEMO_FAILED;
        o.exitCode = ok ? EXIT_OK : EXIT_FAILED;
        o.message = ok ? "Demo done: the camera moved from " + AddressText(first) + " to " + AddressText(second) + "."
                       : "Demo failed: see the steps above.";
        host.Close();
        o.status = q2.status.empty() ? m.status : q2.status;
        o.rxHex = host.ReceivedHex();
        o.rxBytes = host.ReceivedCount();
    }
    // Reached whether or not the host opened the port. Stop comes before join, which would
    // otherwise wait on a Run that had not been told to end.
    sim.Stop();
    camera.join();
    o.elapsedMs = host.NowMs() - start;
    return o;
}
