// zarvik-cli monitor at line speed, side by side with a general hex terminal on the same kind of pty:
// a flood with every byte checked against a known pattern, CPU per byte at a paced 115200 baud, idle
// CPU with the port open, and RSS growth per MB received. Prints figures and ratios; never fails on
// speed.
//
// bench_cli_monitor [--seconds S] [--memory-mb M] [--no-terminal] [LABEL=PATH-TO-ZARVIK-CLI ...]
// Without a LABEL=PATH the zarvik-cli of this build is measured.
#include "tests/support/PtyPair.h"
#include "tests/support/SpawnedChild.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double LINE_RATE = 11520.0;  // bytes per second at 115200 baud, 8N1
constexpr char TIO_READY[] = "Connected\r\n";

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The byte at position k of the stream: every value 0x00..0xFF in each block of 256, shifted by one
// from block to block, so that a lost, doubled or reordered byte shows.
std::uint8_t Pattern(std::uint64_t k) { return std::uint8_t(k + (k >> 8)); }

// A fresh pty whose slave is raw until the reader sets it: nothing is changed on the way.
std::unique_ptr<CPtyPair> RawPty() {
    CPtyPair::Options o;
    o.rawSlave = true;
    auto pty = std::make_unique<CPtyPair>(o);
    if (!pty->IsOpen()) {
        std::perror("posix_openpt");
        std::exit(2);
    }
    return pty;
}

// Counts the bytes a reader shows that follow the stream's pattern. A reader's output is lines: a
// byte line is "HH " tokens in the reader's case to its end; any other line is the reader's own text
// (a banner, the monitor's power-on verdicts, its result), which holds no bytes and may well hold hex
// digits. A byte line that breaks off inside a token, or holds anything but tokens, is a wrong byte.
struct HexCounter {
    std::uint64_t good = 0;
    bool bad = false;
    std::string skipUntil;  // text before this marker is the reader's own banner
    std::string seen;
    bool upperCase = true;  // the reader's hex digits
    enum class State { LineStart, Text, Bytes } state = State::LineStart;
    std::string head;   // the first characters of a line, until it is known what line it is
    std::string token;  // inside a byte line: the characters of the token so far

    int Digit(char c) const {
        if (c >= '0' && c <= '9') return c - '0';
        const char a = upperCase ? 'A' : 'a';
        return c >= a && c < a + 6 ? c - a + 10 : -1;
    }
    bool IsToken(const std::string& t) const {
        return t.size() == 3 && Digit(t[0]) >= 0 && Digit(t[1]) >= 0 && t[2] == ' ';
    }

    void Count(const std::string& t) {
        const unsigned value = unsigned(Digit(t[0]) * 16 + Digit(t[1]));
        if (value != Pattern(good)) {
            std::fprintf(stderr, "  byte %" PRIu64 ": got %02X, expected %02X\n", good, value, Pattern(good));
            bad = true;
        } else {
            ++good;
        }
    }

    void Broken() {
        std::fprintf(stderr, "  byte line broken after byte %" PRIu64 ": \"%s\"\n", good, token.c_str());
        bad = true;
    }

    void Feed(const char* p, std::size_t n) {
        if (!skipUntil.empty()) {
            seen.append(p, n);
            const std::size_t at = seen.find(skipUntil);
            if (at == std::string::npos) return;
            const std::string rest = seen.substr(at + skipUntil.size());
            skipUntil.clear();
            Feed(rest.data(), rest.size());
            return;
        }
        for (std::size_t i = 0; i < n && !bad; ++i) {
            const char c = p[i];
            switch (state) {
            case State::LineStart:
                if (c == '\n') {
                    head.clear();
                    break;
                }
                head += c;
                if (head.size() < 3 && Digit(c) >= 0) break;
                if (IsToken(head)) {
                    Count(head);
                    state = State::Bytes;
                } else {
                    state = State::Text;
                }
                head.clear();
                break;
            case State::Text:
                if (c == '\n') state = State::LineStart;
                break;
            case State::Bytes:
                // A line end (CR LF or LF) only between tokens.
                if (token.empty() && (c == '\n' || c == '\r')) {
                    if (c == '\n') state = State::LineStart;
                    break;
                }
                token += c;
                if (token.size() < 3 && Digit(c) >= 0) break;
                if (!IsToken(token)) {
                    Broken();
                    break;
                }
                Count(token);
                token.clear();
                break;
            }
        }
    }
};

struct Reader {
    std::string label;
    std::vector<std::string> argv;  // the port's path is appended
    bool terminal = false;          // runs on a terminal of its own and shows a banner first
    bool upperHex = true;           // the case of its hex digits
};

struct Child {
    CSpawnedChild process;               // what it shows is on its stdout pipe
    std::unique_ptr<CPtyPair> terminal;  // its terminal, if it has one
};

// The reader's stdout is a pipe that the bench reads. A terminal program also gets a terminal of its
// own as its stdin and controlling terminal, as it would have in a shell.
void Spawn(const Reader& r, const std::string& port, Child* c) {
    std::vector<std::string> args = r.argv;
    args.push_back(port);
    SpawnOptions o;
    o.newSession = true;
    o.stdinPath = "/dev/null";
    o.stderrPath = "/dev/null";
    if (r.terminal) {
        c->terminal = std::make_unique<CPtyPair>();
        c->terminal->SetWindowSize(50, 200);
        o.stdinPath = c->terminal->SlavePath();
    }
    if (!c->process.Start(args, o)) {
        std::perror("fork");
        std::exit(2);
    }
}

bool WaitReady(const Child& c, const std::string& port) {
    if (!c.process.WaitUntilHolds(port, 10000)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // configured and waiting
    return true;
}

// CPU time of every thread of the process so far, in seconds.
double CpuSeconds(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return 0;
    double ns = 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(dir + "/" + e->d_name + "/schedstat");
        double runNs = 0;
        if (f >> runNs) ns += runNs;
    }
    ::closedir(d);
    return ns / 1e9;
}

double RssMb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

void End(Child& c) {
    c.process.Signal(SIGINT);
    c.process.Finish(5000);
    c.terminal.reset();
}

// Drains what the reader shows into the counter for up to ms.
void Drain(Child& c, HexCounter* counter, int ms, Clock::time_point* lastGood) {
    const std::uint64_t before = counter->good;
    const auto feed = [counter](CSpawnedChild::Pipe, const char* data, std::size_t size) { counter->Feed(data, size); };
    if (c.process.ReadOutput(ms, feed, 65536) == 0 && !c.process.OutputOpen())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (counter->good != before) *lastGood = Clock::now();
}

// Writes the pattern from *sent on until stop; paced: at most rate bytes per second so far, written
// whenever packet bytes are due (looked at every millisecond).
void WriteStream(int master, std::atomic<std::uint64_t>* sent, const std::atomic<bool>& stop, double rate,
                 std::uint64_t limit, std::uint64_t packet) {
    std::vector<std::uint8_t> chunk(4096);
    const auto start = Clock::now();
    while (!stop && *sent < limit) {
        std::uint64_t want = std::min<std::uint64_t>(chunk.size(), limit - *sent);
        if (rate > 0) {
            const std::uint64_t due = std::uint64_t(Since(start) * rate);
            if (due < *sent + packet) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            want = std::min<std::uint64_t>(want, due - *sent);
        }
        for (std::uint64_t i = 0; i < want; ++i) chunk[i] = Pattern(*sent + i);
        pollfd p{master, POLLOUT, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::write(master, chunk.data(), want);
        if (n > 0) *sent += std::uint64_t(n);
    }
}

struct Run {
    double seconds = 0;  // from the first byte written to the last byte shown
    std::uint64_t sent = 0;
    std::uint64_t shown = 0;
    bool bad = false;
    double cpu = 0;  // the reader's CPU seconds while the stream ran
    double rssStart = 0, rssEnd = 0;
    std::uint64_t rssStartAt = 0;  // bytes shown when rssStart was taken
    bool started = false;
    double Rate() const { return seconds > 0 ? double(shown) / seconds : 0; }
};

// One reader on a fresh pty: a stream for up to seconds (or up to limit bytes), at rate (0: flood).
Run Stream(const Reader& r, double seconds, double rate, std::uint64_t limit, std::uint64_t packet = 1) {
    Run run;
    const std::unique_ptr<CPtyPair> pty = RawPty();
    Child c;
    Spawn(r, pty->SlavePath(), &c);
    if (!WaitReady(c, pty->SlavePath())) {
        std::fprintf(stderr, "%s: did not open the port\n", r.label.c_str());
        End(c);
        return run;
    }
    run.started = true;
    HexCounter counter;
    counter.upperCase = r.upperHex;
    if (r.terminal) counter.skipUntil = TIO_READY;
    Clock::time_point lastGood = Clock::now();
    while (!counter.skipUntil.empty() && Since(lastGood) < 5) Drain(c, &counter, 20, &lastGood);

    std::atomic<std::uint64_t> sent{0};
    std::atomic<bool> stop{false};
    const double cpu0 = CpuSeconds(c.process.Pid());
    const auto start = Clock::now();
    lastGood = start;
    std::thread writer([&] { WriteStream(pty->Master(), &sent, stop, rate, limit, packet); });
    const std::uint64_t rssWarm = std::min<std::uint64_t>(limit / 20, 4u << 20);
    while (Since(start) < seconds && sent < limit && !counter.bad) {
        Drain(c, &counter, 20, &lastGood);
        if (!run.rssStartAt && counter.good > 0 && (counter.good >= rssWarm || Since(start) >= 1)) {
            run.rssStartAt = counter.good;
            run.rssStart = RssMb(c.process.Pid());
        }
    }
    stop = true;
    writer.join();
    // Everything written must still be shown.
    Clock::time_point quietSince = Clock::now();
    while (counter.good < sent && !counter.bad && Since(quietSince) < 3) {
        const std::uint64_t before = counter.good;
        Drain(c, &counter, 20, &lastGood);
        if (counter.good != before) quietSince = Clock::now();
    }
    run.cpu = CpuSeconds(c.process.Pid()) - cpu0;
    run.rssEnd = RssMb(c.process.Pid());
    run.seconds = std::chrono::duration<double>(lastGood - start).count();
    run.sent = sent;
    run.shown = counter.good;
    run.bad = counter.bad;
    End(c);
    return run;
}

double IdleCpuShare(const Reader& r, double seconds) {
    CPtyPair pty;
    Child c;
    Spawn(r, pty.SlavePath(), &c);
    if (!WaitReady(c, pty.SlavePath())) {
        End(c);
        return -1;
    }
    const double cpu0 = CpuSeconds(c.process.Pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = CpuSeconds(c.process.Pid()) - cpu0;
    End(c);
    return cpu / seconds;
}

std::string Lost(const Run& r) {
    if (!r.started) return "did not start";
    if (r.bad) return "WRONG BYTE after " + std::to_string(r.shown);
    if (r.shown < r.sent) return std::to_string(r.sent - r.shown) + " not shown when it was stopped";
    return "none lost";
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    double memoryMb = 100;
    bool terminal = true;
    std::vector<Reader> clis;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--memory-mb" && i + 1 < argc)
            memoryMb = std::atof(argv[++i]);
        else if (a == "--no-terminal")
            terminal = false;
        else if (a.find('=') != std::string::npos)
            clis.push_back(
                {a.substr(0, a.find('=')), {a.substr(a.find('=') + 1), "monitor", "--baud", "115200", "--port"}});
        else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--memory-mb M] [--no-terminal] [LABEL=ZARVIK-CLI ...]\n",
                         argv[0]);
            return 2;
        }
    }
    if (clis.empty()) clis.push_back({"zarvik-cli", {ZARVIK_CLI_PATH, "monitor", "--baud", "115200", "--port"}});
    ::signal(SIGPIPE, SIG_IGN);

    std::printf("Flood through a pty, every byte pattern-checked (%.0f s each; 1 x = %.0f B/s, 115200 baud):\n",
                seconds, LINE_RATE);
    double terminalRate = 0;
    if (terminal) {
        const Reader tio{"tio -x", {"tio", "-x", "--color", "none", "-b", "115200"}, true, false};
        const Run t = Stream(tio, seconds, 0, UINT64_MAX);
        terminalRate = t.Rate();
        std::printf("  %-12s %14.0f B/s  %8.0f x  %s\n", tio.label.c_str(), t.Rate(), t.Rate() / LINE_RATE,
                    Lost(t).c_str());
    }
    for (const Reader& r : clis) {
        const Run f = Stream(r, seconds, 0, UINT64_MAX);
        std::printf("  %-12s %14.0f B/s  %8.0f x  %s", r.label.c_str(), f.Rate(), f.Rate() / LINE_RATE,
                    Lost(f).c_str());
        if (terminalRate > 0) std::printf(", %.2f x the terminal", f.Rate() / terminalRate);
        if (f.shown) std::printf(", %.3f us CPU per byte", f.cpu * 1e6 / double(f.shown));
        std::printf("\n");
    }

    // A USB serial adapter hands the host 62-byte packets at this rate (FTDI; CDC-ACM: 64); a UART
    // with a FIFO a few bytes at a time. Both are shown: the cost is per hand-off as much as per byte.
    std::printf("Paced at 115200 baud (%.0f s each): CPU per byte (goal: at most 1 us)\n", 2 * seconds);
    for (std::uint64_t packet : {62u, 1u}) {
        for (const Reader& r : clis) {
            const Run p = Stream(r, 2 * seconds, LINE_RATE, UINT64_MAX, packet);
            std::printf("  %-12s %s %8.3f us per byte  %6.2f %% of a core  %s\n", r.label.c_str(),
                        packet > 1 ? "62-byte packets (USB adapter)   " : "what 1 ms brings (about 12 bytes)",
                        p.shown ? p.cpu * 1e6 / double(p.shown) : 0.0, 100 * p.cpu / (2 * seconds), Lost(p).c_str());
        }
    }

    std::printf("Idle with the port open (%.0f s each; goal: at most 0.1 %% of a core)\n", 2 * seconds);
    for (const Reader& r : clis)
        std::printf("  %-12s %8.4f %% of a core\n", r.label.c_str(), 100 * IdleCpuShare(r, 2 * seconds));

    std::printf("Memory: RSS growth per MB received, flood of up to %.0f MB or %.0f s (goal: at most 0.05)\n", memoryMb,
                12 * seconds);
    for (const Reader& r : clis) {
        const Run m = Stream(r, 12 * seconds, 0, std::uint64_t(memoryMb * 1024 * 1024));
        const double mb = double(m.shown - m.rssStartAt) / (1024.0 * 1024.0);
        std::printf("  %-12s %8.4f MB per MB over %.1f MB (RSS %.1f -> %.1f MB)  %s\n", r.label.c_str(),
                    mb > 0 ? (m.rssEnd - m.rssStart) / mb : 0.0, mb, m.rssStart, m.rssEnd, Lost(m).c_str());
    }
    return 0;
}
