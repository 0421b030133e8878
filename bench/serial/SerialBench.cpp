// Benchmarks of the serial channel over a pseudo-terminal, to a headless owner that checks every byte:
// receive throughput of a flood (as a multiple of 115200 baud's 11,520 B/s), CPU per byte of the
// flood and of a stream paced at 115200 baud, and idle CPU with a port open. The CPU figures are the
// process's less the writer's own thread. Prints figures and one "key=value" line per run for
// bench/serial/compare.sh; never fails on speed.
//   serial_bench [flood-bytes] [paced-seconds] [idle-seconds]
#include "serial/SerialPort.h"

#include "tests/serial/PtyPeer.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr double kBaud115200BytesPerSecond = 11520.0;  // 10 bits a byte on the line
constexpr int kPaceTickMs = 10;

double Seconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

BYTE Pattern(std::size_t i) { return static_cast<BYTE>(i * 7 + 3); }

class CountingOwner : public CHeadlessWindow {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
        if (message != WM_PORT_RXCHAR) return 0;
        if (static_cast<BYTE>(wParam) != Pattern(received)) ++wrong;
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

struct Run {
    std::size_t total = 0;
    std::size_t received = 0;
    std::size_t wrong = 0;
    double seconds = 0;
    double channelCpu = 0;  // process CPU less the writer's
};

// Writes total bytes of the pattern, as fast as the pty takes them (rate 0) or paced at rate B/s.
Run Receive(std::size_t total, double rate) {
    Run run;
    run.total = total;
    PtyPeer peer;
    CountingOwner owner;
    CSerialPort port;
    if (!peer.IsOpen() || !OpenOn(port, owner, peer)) {
        std::fprintf(stderr, "serial_bench: cannot open a pseudo-terminal port\n");
        std::exit(1);
    }
    std::vector<BYTE> data(total);
    for (std::size_t i = 0; i < total; ++i) data[i] = Pattern(i);

    double writerCpu = 0;
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double start = Seconds(CLOCK_MONOTONIC);
    std::thread writer([&] {
        if (rate <= 0) {
            peer.Write(data);
        } else {
            const auto begin = std::chrono::steady_clock::now();
            std::size_t sent = 0;
            for (long tick = 1; sent < total; ++tick) {
                const std::size_t due = std::min(total, static_cast<std::size_t>(rate * tick * kPaceTickMs / 1000));
                peer.Write(
                    std::vector<BYTE>(data.begin() + static_cast<long>(sent), data.begin() + static_cast<long>(due)));
                sent = due;
                std::this_thread::sleep_until(begin + std::chrono::milliseconds(kPaceTickMs * (tick + 1)));
            }
        }
        writerCpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
    });
    const int result = owner.RunUntil([&] { return owner.received >= total; }, 300000);
    run.seconds = Seconds(CLOCK_MONOTONIC) - start;
    writer.join();
    run.channelCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - writerCpu;
    run.received = owner.received;
    run.wrong = owner.wrong;
    if (result != CHeadlessWindow::RUN_DONE) std::printf("(time limit reached)\n");
    return run;
}

double IdleCpu(int seconds) {
    PtyPeer peer;
    CountingOwner owner;
    CSerialPort port;
    if (!peer.IsOpen() || !OpenOn(port, owner, peer)) {
        std::fprintf(stderr, "serial_bench: cannot open a pseudo-terminal port\n");
        std::exit(1);
    }
    const double wall0 = Seconds(CLOCK_MONOTONIC);
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    owner.RunUntil([] { return false; }, seconds * 1000);  // the owner serves its loop, as a host does
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
    return cpu / wall;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t bytes = argc > 1 ? static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
    const int pacedSeconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 10;

    const Run flood = Receive(bytes, 0);
    const double rate = static_cast<double>(flood.received) / flood.seconds;
    std::printf(
        "flood: %zu of %zu bytes in %.3f s = %.0f B/s = %.1f x 115200 baud (11520 B/s); lost %zu, wrong %zu; "
        "%.3f us of CPU per byte\n",
        flood.received, flood.total, flood.seconds, rate, rate / kBaud115200BytesPerSecond,
        flood.total - flood.received, flood.wrong, flood.channelCpu * 1e6 / static_cast<double>(flood.received));

    const std::size_t pacedBytes = static_cast<std::size_t>(kBaud115200BytesPerSecond * pacedSeconds);
    const Run paced = Receive(pacedBytes, kBaud115200BytesPerSecond);
    std::printf(
        "paced at 115200 baud: %zu of %zu bytes in %.2f s; lost %zu, wrong %zu; %.3f us of CPU per byte, "
        "%.4f of one core\n",
        paced.received, paced.total, paced.seconds, paced.total - paced.received, paced.wrong,
        paced.channelCpu * 1e6 / static_cast<double>(paced.received), paced.channelCpu / paced.seconds);

    const double idle = IdleCpu(idleSeconds);
    std::printf("idle CPU with the port open: %.5f of one core over %d s\n", idle, idleSeconds);

    std::printf(
        "RESULT flood_Bps=%.0f flood_us_per_byte=%.4f paced_us_per_byte=%.4f idle_core=%.6f lost=%zu wrong=%zu\n", rate,
        flood.channelCpu * 1e6 / static_cast<double>(flood.received),
        paced.channelCpu * 1e6 / static_cast<double>(paced.received), idle,
        (flood.total - flood.received) + (paced.total - paced.received), flood.wrong + paced.wrong);
    return 0;
}
