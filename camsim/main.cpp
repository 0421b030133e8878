// zarvik-camsim: a simulated RS485 camera. Prints the port path, then runs until SIGINT/SIGTERM or
// the run time; the link is removed on the way out.
#include "camsim/CamsimOptions.h"

#include <csignal>
#include <cstdio>

namespace {

CSimRunner* g_runner = nullptr;

extern "C" void OnStopSignal(int) {
    if (g_runner) g_runner->Stop();
}

}  // namespace

int main(int argc, char** argv) {
    SimConfig config;
    const int code = ParseCamsimArgs(argc, argv, &config);
    if (code >= 0) return code;

    CSimRunner runner(config);
    std::string error;
    if (!runner.Open(&error)) {
        std::fprintf(stderr, "zarvik-camsim: %s\n", error.c_str());
        return 3;
    }
    g_runner = &runner;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("%s\n", runner.PortPath().c_str());
    std::fflush(stdout);
    const int result = runner.Run(stdout);
    g_runner = nullptr;
    return result;
}
