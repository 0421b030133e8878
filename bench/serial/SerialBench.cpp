// Benchmarks of the serial channel over a pseudo-terminal: receive throughput to a headless owner
// (as a multiple of 115200 baud's 11,520 B/s, nothing lost) and idle CPU with a port open.
// Prints ratios; never fails on speed. Usage: serial_bench [bytes] [idle-seconds]
#include "serial/SerialPort.h"

#include "tests/serial/PtyPeer.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr double kBaud115200BytesPerSecond = 11520.0;  // 10 bits a byte on the line

double Seconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class CountingOwner : public CHeadlessWindow {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
        if (message != WM_PORT_RXCHAR) return 0;
        if (static_cast<BYTE>(wParam) != static_cast<BYTE>(received * 7 + 3)) ++wrong;
        ++received;
        return 0;
    }
    std::size_t received = 0;
    std::size_t wrong = 0;
};

bool OpenOn(CSerialPort& port, CountingOwner& owner, PtyPeer& peer) {
    port.SetDeviceName(peer.Path());
    if (!port.OpenPort(&owner, 1, 115200, 'N', 8, 1, EV_RXCHAR, 1024) || !port.StartMonitor()) return false;
    port.SendText("s");  // back through the port once the thread is past its start-up purge
    return peer.ReadExactly(1, 10000).size() == 1;
}

int Throughput(std::size_t total) {
    PtyPeer peer;
    CountingOwner owner;
    CSerialPort port;
    if (!peer.IsOpen() || !OpenOn(port, owner, peer)) {
        std::fprintf(stderr, "serial_bench: cannot open a pseudo-terminal port\n");
        return 1;
    }
    std::vector<BYTE> data(total);
    for (std::size_t i = 0; i < total; ++i) data[i] = static_cast<BYTE>(i * 7 + 3);

    const double start = Seconds(CLOCK_MONOTONIC);
    std::thread writer([&] { peer.Write(data); });
    const int result = owner.RunUntil([&] { return owner.received >= total; }, 120000);
    const double elapsed = Seconds(CLOCK_MONOTONIC) - start;
    writer.join();
    const double rate = static_cast<double>(owner.received) / elapsed;
    std::printf("receive throughput: %zu of %zu bytes in %.3f s = %.0f B/s = %.1f x 115200 baud (11520 B/s); "
                "lost %zu, wrong %zu%s\n",
                owner.received, total, elapsed, rate, rate / kBaud115200BytesPerSecond, total - owner.received,
                owner.wrong, result == CHeadlessWindow::RUN_DONE ? "" : " (time limit reached)");
    return 0;
}

int IdleCpu(int seconds) {
    PtyPeer peer;
    CountingOwner owner;
    CSerialPort port;
    if (!peer.IsOpen() || !OpenOn(port, owner, peer)) {
        std::fprintf(stderr, "serial_bench: cannot open a pseudo-terminal port\n");
        return 1;
    }
    const double wall0 = Seconds(CLOCK_MONOTONIC);
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    owner.RunUntil([] { return false; }, seconds * 1000);  // the owner serves its loop, as a host does
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
    std::printf("idle CPU with the port open: %.4f s of CPU over %.2f s = %.5f of one core\n", cpu, wall, cpu / wall);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t bytes = argc > 1 ? static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int a = Throughput(bytes);
    const int b = IdleCpu(idleSeconds);
    return a != 0 || b != 0 ? 1 : 0;
}
