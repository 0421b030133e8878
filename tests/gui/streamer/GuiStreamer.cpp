// zarvik-gui-streamer: a pseudo-terminal that, once a program has opened its other end, sends a
// steady stream of bytes at a given pace (the receive benchmark of the dialog tool). While the tool
// has the port closed the stream waits; each hang-up and reopen is reported on stdout ("hang-up after
// N bytes", "reopened"). POSIX only.
//   zarvik-gui-streamer --link PATH [--bytes N] [--rate BYTES_PER_S] [--settle-ms MS]
#include "tests/support/PtyPair.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr long DEFAULT_BYTES = 1L << 20;
constexpr long DEFAULT_RATE = 11520;  // 115200 baud, 10 bits per byte
constexpr long DEFAULT_SETTLE_MS = 1000;
constexpr int TICK_MS = 10;

struct Options {
    std::string link;
    long bytes = DEFAULT_BYTES;
    long rate = DEFAULT_RATE;
    long settleMs = DEFAULT_SETTLE_MS;
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--link")
            o.link = value;
        else if (name == "--bytes")
            o.bytes = std::atol(value);
        else if (name == "--rate")
            o.rate = std::atol(value);
        else if (name == "--settle-ms")
            o.settleMs = std::atol(value);
        else
            return false;
    }
    return !o.link.empty() && o.bytes > 0 && o.rate > 0 && o.settleMs >= 0 && argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: zarvik-gui-streamer --link PATH [--bytes N] [--rate BYTES_PER_S] [--settle-ms MS]\n");
        return 2;
    }
    // Raw line, set once through the slave; then the slave is let go so that the tool's open shows
    // on the master (a hang-up there exactly while no process holds the slave open).
    CPtyPair::Options raw;
    raw.rawSlave = true;
    CPtyPair pty(raw);
    if (!pty.IsOpen()) {
        std::perror("zarvik-gui-streamer: pty");
        return 1;
    }
    const std::string& slave = pty.SlavePath();
    unlink(o.link.c_str());
    if (symlink(slave.c_str(), o.link.c_str()) != 0) {
        std::perror("zarvik-gui-streamer: link");
        return 1;
    }
    std::printf("%s\n", slave.c_str());
    std::fflush(stdout);

    while (!pty.SlaveHeld()) std::this_thread::sleep_for(std::chrono::milliseconds(TICK_MS));
    // The tool configures and purges the port right after opening it.
    std::this_thread::sleep_for(std::chrono::milliseconds(o.settleMs));

    std::vector<unsigned char> chunk;
    const auto begin = std::chrono::steady_clock::now();
    auto start = begin;  // of the current run of the stream
    long sent = 0;
    long sentBefore = 0;  // at the start of the current run
    for (long tick = 1; sent < o.bytes; ++tick) {
        if (!pty.SlaveHeld()) {
            std::printf("hang-up after %ld bytes\n", sent);
            std::fflush(stdout);
            while (!pty.SlaveHeld()) std::this_thread::sleep_for(std::chrono::milliseconds(TICK_MS));
            std::printf("reopened\n");
            std::fflush(stdout);
            // The pace starts over: no burst of what the closed time would have carried.
            start = std::chrono::steady_clock::now();
            sentBefore = sent;
            tick = 1;
        }
        const long due = std::min(o.bytes, sentBefore + o.rate * tick * TICK_MS / 1000);
        chunk.clear();
        for (long i = sent; i < due; ++i) chunk.push_back(static_cast<unsigned char>(i & 0xFF));
        if (!pty.Write(chunk)) {
            std::perror("zarvik-gui-streamer: write");
            return 1;
        }
        sent = due;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(TICK_MS * (tick + 1)));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("sent %ld bytes in %.2f s (%.0f bytes/s)\n", sent, seconds, sent / seconds);
    std::fflush(stdout);
    // Hold the line until stopped, so the tool does not see a hang-up.
    for (;;) pause();
}
