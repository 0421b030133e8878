// zarvik-cli monitor under a stream that never pauses: every byte shown once and in order, at the full
// rate of a pty and to a reader of stdout that is slow; a lone byte shown without waiting for more;
// the JSON result's bounded tail of bytes with the whole count. The test itself is the device.
#include "CliRun.h"
#include "tests/support/PtyPair.h"
#include "tests/support/SpawnedChild.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int LIMIT_MS = 120000;

// The byte at position k: all 256 values in each block of 256, shifted by one from block to block,
// so that a lost, doubled or reordered byte changes what follows it.
std::uint8_t Pattern(std::size_t k) { return std::uint8_t(k + (k >> 8)); }

std::string HexOf(std::size_t from, std::size_t to) {
    std::string s;
    char token[4];
    for (std::size_t k = from; k < to; ++k) {
        std::snprintf(token, sizeof token, "%02X ", Pattern(k));
        s += token;
    }
    return s;
}

// A pty whose master the test writes as the device; the slave's queue can be asked for its length.
class CDevicePty : public CPtyPair {
public:
    // The slave kept open by the test: raw from the start, and its queue can be measured.
    CDevicePty() : CPtyPair(HeldRaw()) {}
    const std::string& Slave() const { return SlavePath(); }

    void Send(std::size_t from, std::size_t to) {
        std::vector<std::uint8_t> chunk;
        for (std::size_t k = from; k < to; k += chunk.size()) {
            chunk.clear();
            for (std::size_t i = 0; i < 4096 && k + i < to; ++i) chunk.push_back(Pattern(k + i));
            if (!Write(chunk)) return;
        }
    }
    // From now on the master reports each time the port side discards its unread input (packet
    // mode: a status byte, read by Flushed, in place of data; the program writes nothing in monitor).
    bool WatchFlushes() {
        int on = 1;
        return ::ioctl(Master(), TIOCPKT, &on) == 0;
    }
    // Whether the port side discarded its input since the last call (without waiting).
    bool Flushed() {
        bool flushed = false;
        std::uint8_t status[64];
        for (pollfd p{Master(), POLLIN, 0}; ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);) {
            const ssize_t n = ::read(Master(), status, sizeof status);
            if (n <= 0) break;
            if (status[0] & TIOCPKT_FLUSHREAD) flushed = true;
        }
        return flushed;
    }
    // Waits for the port side's discard of what it found queued as it opened the port, the command
    // line's one discard of input (its channel keeps what comes after): a byte sent after it is the
    // program's to show. WatchFlushes must have been called before the program started.
    bool WaitForOpenFlush(int limitMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            if (Flushed()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{Master(), POLLIN, 0};
            ::poll(&p, 1, int(std::min<long long>(left, 1000)));
        }
    }
    int MasterFd() const { return Master(); }
    // Waits until the reader has taken everything the device sent.
    bool Drained(int limitMs) const {
        const auto start = Clock::now();
        for (;;) {
            if (PendingAtSlave() == 0) return true;
            if (Clock::now() - start > std::chrono::milliseconds(limitMs)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    static Options HeldRaw() {
        Options o;
        o.rawSlave = true;
        o.holdSlave = true;
        return o;
    }
};

// zarvik-cli with its stdout on a pipe that the test reads at its own pace.
class CMonitorProcess {
public:
    explicit CMonitorProcess(std::vector<std::string> args) {
        args.insert(args.begin(), ZARVIK_CLI_PATH);
        SpawnOptions o;
        o.stdinPath = "/dev/null";
        o.stderrPath = "/dev/null";
        m_child.Start(args, o);
    }
    // Reads up to chunk bytes of stdout into m_text; false at its end or after waitMs without any.
    bool Read(std::size_t chunk, int waitMs) { return m_child.ReadOutput(waitMs, Keep(), chunk) > 0; }
    // Ctrl-C, then the rest of stdout and the exit code.
    int Interrupt() {
        m_child.Signal(SIGINT);
        return Wait();
    }
    // The rest of stdout and the exit code.
    int Wait() { return m_child.Finish(LIMIT_MS, Keep()); }
    const std::string& Text() const { return m_text; }
    int OutFd() const { return m_child.OutFd(); }

private:
    CSpawnedChild::Sink Keep() {
        return [this](CSpawnedChild::Pipe, const char* data, std::size_t size) { m_text.append(data, size); };
    }
    CSpawnedChild m_child;
    std::string m_text;
};

bool IsByteLine(const std::string& line) {
    if (line.empty() || line.size() % 3 != 0) return false;
    for (std::size_t i = 0; i < line.size(); i += 3)
        if (!std::isxdigit(static_cast<unsigned char>(line[i])) ||
            !std::isxdigit(static_cast<unsigned char>(line[i + 1])) ||
            std::islower(static_cast<unsigned char>(line[i])) ||
            std::islower(static_cast<unsigned char>(line[i + 1])) || line[i + 2] != ' ')
            return false;
    return true;
}

// The byte lines of monitor's output, joined; verdict and result lines are left out.
std::string ShownHex(const std::string& text) {
    std::string hex;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        if (IsByteLine(line)) hex += line;
        from = end + 1;
    }
    return hex;
}

std::size_t Shown(const std::string& text) { return ShownHex(text).size() / 3; }

TEST(CliMonitorStream, EveryByteIsShownOnceAndInOrder) {
    struct Case {
        const char* name;
        std::size_t bytes;
        std::size_t readChunk;  // what the reader of stdout takes at a time
        int pauseMs;            // and how long it rests between two reads
    };
    const Case cases[] = {
        {"full rate", 300000, 65536, 0},
        {"a slow reader of stdout", 60000, 512, 2},
    };
    for (const Case& c : cases) {
        CDevicePty pty;
        ASSERT_FALSE(pty.Slave().empty());
        ASSERT_TRUE(pty.WatchFlushes());
        CMonitorProcess cli({"monitor", "--baud", "115200", "--port", pty.Slave()});
        ASSERT_TRUE(pty.WaitForOpenFlush(LIMIT_MS)) << c.name;
        std::thread device([&] { pty.Send(0, c.bytes); });
        const auto start = Clock::now();
        while (Shown(cli.Text()) < c.bytes && Clock::now() - start < std::chrono::milliseconds(LIMIT_MS)) {
            cli.Read(c.readChunk, 100);
            if (c.pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
        }
        device.join();
        EXPECT_EQ(cli.Interrupt(), 130) << c.name;
        const std::string shown = ShownHex(cli.Text());
        ASSERT_EQ(shown.size() / 3, c.bytes) << c.name;
        // Compared block by block, so that a failure names where the stream went wrong.
        for (std::size_t k = 0; k < c.bytes; k += 4096) {
            const std::size_t to = std::min(c.bytes, k + 4096);
            ASSERT_EQ(shown.substr(3 * k, 3 * (to - k)), HexOf(k, to)) << c.name << ", bytes from " << k;
        }
        // The result comes after the last byte, on lines of its own.
        const std::string& text = cli.Text();
        const std::size_t lastBytes = text.rfind(HexOf(c.bytes - 1, c.bytes) + "\n");
        ASSERT_NE(lastBytes, std::string::npos) << c.name;
        const std::string rest = text.substr(lastBytes + 4);
        EXPECT_TRUE(ShownHex(rest).empty()) << c.name << ": " << rest;
        EXPECT_NE(rest.find("power-on"), std::string::npos) << c.name << ": " << rest;
    }
}

TEST(CliMonitorStream, ALoneByteIsShownWhileTheLineIsQuiet) {
    CDevicePty pty;
    ASSERT_FALSE(pty.Slave().empty());
    ASSERT_TRUE(pty.WatchFlushes());
    CMonitorProcess cli({"monitor", "--baud", "115200", "--port", pty.Slave()});
    const auto start = Clock::now();
    const auto waited = [&start] { return Clock::now() - start < std::chrono::seconds(60); };
    // First bytes until one is shown: the port's set-up discards what it finds queued, so after each
    // discard another byte (FF, FE, ...) is sent. Once the last of them is shown, the set-up is over
    // and no byte is on its way.
    std::uint8_t first = 0xFF;
    const auto shownLast = [&] {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", first);
        return ShownHex(cli.Text()).find(hex) != std::string::npos;
    };
    pty.Flushed();
    pty.Write({first});
    while (!shownLast() && waited()) {
        pollfd p[2] = {{cli.OutFd(), POLLIN, 0}, {pty.MasterFd(), POLLIN, 0}};
        ::poll(p, 2, 1000);
        if (p[0].revents) cli.Read(4096, 0);
        if (p[1].revents && pty.Flushed()) pty.Write({--first});
    }
    ASSERT_TRUE(shownLast()) << cli.Text();
    const std::size_t before = Shown(cli.Text());
    pty.Write({0x00});  // and nothing after it
    while (Shown(cli.Text()) == before && waited()) cli.Read(4096, 100);
    // The byte came out although no more bytes followed and the command still runs.
    const std::string hex = ShownHex(cli.Text());
    EXPECT_EQ(hex.substr(hex.size() - 3), "00 ") << cli.Text();
    EXPECT_EQ(Shown(cli.Text()), before + 1) << cli.Text();
    cli.Interrupt();
}

TEST(CliMonitorStream, TheJsonResultKeepsTheLastBytesAndCountsThemAll) {
    const std::size_t counts[] = {100, 4096, 10000};
    for (std::size_t count : counts) {
        CDevicePty pty;
        ASSERT_FALSE(pty.Slave().empty());
        ASSERT_TRUE(pty.WatchFlushes());
        CMonitorProcess cli({"--json", "monitor", "--baud", "115200", "--port", pty.Slave()});
        ASSERT_TRUE(pty.WaitForOpenFlush(LIMIT_MS)) << count;
        pty.Send(0, count);
        ASSERT_TRUE(pty.Drained(LIMIT_MS)) << count;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(cli.Interrupt(), 130) << count;
        const nlohmann::json out = nlohmann::json::parse(cli.Text(), nullptr, false);
        ASSERT_TRUE(out.is_object()) << cli.Text();
        EXPECT_EQ(out["rx_bytes"], count);
        const std::size_t from = count > 4096 ? count - 4096 : 0;
        EXPECT_EQ(out["rx_hex"].get<std::string>(), HexOf(from, count)) << count;
    }
}

// Waits for the first open of path after the watch was set up; the time of it is at most that of
// the open (the waking may come late, never early).
class COpenWatch {
public:
    explicit COpenWatch(const std::string& path) : m_fd(::inotify_init1(IN_CLOEXEC)) {
        if (m_fd >= 0) m_watch = ::inotify_add_watch(m_fd, path.c_str(), IN_OPEN);
    }
    ~COpenWatch() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Ready() const { return m_watch >= 0; }
    bool Opened(int waitMs) const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, waitMs) == 1;
    }

private:
    int m_fd;
    int m_watch = -1;
};

TEST(CliMonitorStream, TheEndOfSecondsShowsEveryByteThatCameBeforeIt) {
    // A paced trickle keeps the channel gathering, and a burst comes in the last milliseconds, while a
    // pause is under way: it is in the count all the same. The end of --seconds comes at least that
    // long after the port was opened, so every write here is before it.
    constexpr int SECONDS_MS = 1500;
    constexpr int LAST_WRITE_MS = SECONDS_MS - 2;
    for (int round = 0; round < 3; ++round) {
        CDevicePty pty;
        ASSERT_FALSE(pty.Slave().empty());
        COpenWatch watch(pty.Slave());
        ASSERT_TRUE(watch.Ready());
        ASSERT_TRUE(pty.WatchFlushes());
        CMonitorProcess cli({"--json", "monitor", "--baud", "115200", "--port", pty.Slave(), "--seconds", "1.5"});
        ASSERT_TRUE(watch.Opened(LIMIT_MS)) << round;
        const auto opened = Clock::now();
        std::size_t written = 0;
        std::uint8_t next = 0;
        const auto write = [&](std::size_t count) {
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = 0; i < count; ++i) bytes.push_back(next++);
            pty.Write(bytes);
            written += count;
        };
        ASSERT_TRUE(pty.WaitForOpenFlush(LIMIT_MS)) << round;  // past the port's set-up
        while (Clock::now() < opened + std::chrono::milliseconds(LAST_WRITE_MS - 4)) {
            write(6);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_until(opened + std::chrono::milliseconds(LAST_WRITE_MS));
        write(300);
        EXPECT_EQ(cli.Wait(), 0) << round;
        const nlohmann::json out = nlohmann::json::parse(cli.Text(), nullptr, false);
        ASSERT_TRUE(out.is_object()) << cli.Text();
        EXPECT_EQ(out["rx_bytes"], written) << "round " << round;
    }
}

}  // namespace
