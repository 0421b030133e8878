// The pty pair and the spawned child that the tests and benchmarks build on: exit codes as a shell
// gives them, stdio wired as asked, a deadline that ends a child that would run for ever, and a pty
// whose two ends carry bytes unchanged. The children are /bin/sh scripts.
#include "tests/support/PtyPair.h"
#include "tests/platform/WaitFor.h"
#include "tests/support/SpawnedChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int LIMIT_MS = 30000;

std::string Collect(CSpawnedChild& child, int* exitCode, std::string* err = nullptr) {
    std::string out;
    *exitCode = child.Finish(LIMIT_MS, [&](CSpawnedChild::Pipe pipe, const char* data, std::size_t size) {
        (pipe == CSpawnedChild::Pipe::Out ? out : *err).append(data, size);
    });
    return out;
}

TEST(SpawnedChild, EndsWithTheExitCodeAShellWouldGive) {
    struct Case {
        std::vector<std::string> argv;
        int exitCode;
        int signal;
    };
    const Case cases[] = {
        {{"/bin/sh", "-c", "exit 3"}, 3, 0},
        {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, SIGTERM},
        {{"sh", "-c", "exit 0"}, 0, 0},  // found in PATH
        {{"/nonexistent/program"}, 127, 0},
    };
    for (const Case& c : cases) {
        CSpawnedChild child;
        ASSERT_TRUE(child.Start(c.argv)) << c.argv.back();
        int exitCode = -2;
        Collect(child, &exitCode);
        EXPECT_EQ(exitCode, c.exitCode) << c.argv.back();
        EXPECT_EQ(child.TermSignal(), c.signal) << c.argv.back();
        EXPECT_FALSE(child.Running());
    }
}

TEST(SpawnedChild, WiresStdioAndTheEnvironmentAsAsked) {
    // Pipes apart, and the environment's change seen by the child.
    {
        CSpawnedChild child;
        SpawnOptions o;
        o.env = {{"ZARVIK_SUPPORT_TEST", "one value"}};
        ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo \"$ZARVIK_SUPPORT_TEST\"; echo to-err >&2"}, o));
        int exitCode = -2;
        std::string err;
        EXPECT_EQ(Collect(child, &exitCode, &err), "one value\n");
        EXPECT_EQ(err, "to-err\n");
        EXPECT_EQ(exitCode, 0);
    }
    // stdout on a file, stderr dropped: no pipe is left to read.
    {
        char path[] = "/tmp/zarvik-support-XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        ::close(fd);
        CSpawnedChild child;
        SpawnOptions o;
        o.stdoutPath = path;
        o.stderrPath = "/dev/null";
        ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo in-file; echo gone >&2"}, o));
        EXPECT_FALSE(child.OutputOpen());
        EXPECT_EQ(child.Finish(LIMIT_MS), 0);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "in-file\n");
        ::unlink(path);
    }
    // A terminal on stdin in a session of its own is the child's controlling terminal: what it
    // writes to /dev/tty arrives at the master.
    {
        CPtyPair terminal;
        ASSERT_TRUE(terminal.IsOpen());
        CSpawnedChild child;
        SpawnOptions o;
        o.stdinPath = terminal.SlavePath();
        o.newSession = true;
        ASSERT_TRUE(child.Start({"/bin/sh", "-c", "tty; printf on-tty > /dev/tty"}, o));
        int exitCode = -2;
        EXPECT_EQ(Collect(child, &exitCode), terminal.SlavePath() + "\n");
        EXPECT_EQ(exitCode, 0);
        const std::vector<std::uint8_t> shown = terminal.ReadExactly(6, LIMIT_MS);
        EXPECT_EQ(std::string(shown.begin(), shown.end()), "on-tty");
    }
}

TEST(SpawnedChild, ADeadlineEndsAChildThatWouldRunForEver) {
    CSpawnedChild child;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo started; exec sleep 1000"}));
    std::string out;
    EXPECT_EQ(child.Finish(300, [&](CSpawnedChild::Pipe, const char* d, std::size_t n) { out.append(d, n); }), -1);
    EXPECT_EQ(out, "started\n");
    EXPECT_FALSE(child.Running());
    EXPECT_FALSE(child.OutputOpen());
}

TEST(PtyPair, CarriesBytesBothWaysAndKnowsWhoHoldsThePort) {
    CPtyPair::Options o;
    o.rawSlave = true;
    CPtyPair pty(o);
    ASSERT_TRUE(pty.IsOpen());
    EXPECT_FALSE(pty.SlaveHeld()) << "the raw set-up let the slave go";

    // A child that holds the port, copies 256 bytes back, then waits for its stdin's end.
    CSpawnedChild child;
    SpawnOptions s;
    s.stdinPath = "/dev/null";
    ASSERT_TRUE(
        child.Start({"/bin/sh", "-c", "exec 3<>\"$0\"; head -c 256 <&3 >&3; exec sleep 1000", pty.SlavePath()}, s));
    ASSERT_TRUE(child.WaitUntilHolds(pty.SlavePath(), LIMIT_MS));
    EXPECT_TRUE(pty.SlaveHeld());
    std::vector<std::uint8_t> all;
    for (int b = 0; b < 256; ++b) all.push_back(std::uint8_t(b));
    ASSERT_TRUE(pty.Write(all));
    EXPECT_EQ(pty.ReadExactly(all.size(), LIMIT_MS), all) << "raw: no byte changed, none added";
    child.Signal(SIGKILL);
    EXPECT_EQ(child.Finish(LIMIT_MS), 128 + SIGKILL);
    EXPECT_FALSE(child.WaitUntilHolds(pty.SlavePath(), LIMIT_MS)) << "an ended child holds nothing";

    // The test's own hold on the port: its queue can be asked (raw: a cooked line counts whole lines).
    CPtyPair::Options held;
    held.rawSlave = true;
    held.holdSlave = true;
    CPtyPair queue(held);
    ASSERT_TRUE(queue.Write({1, 2, 3}));
    EXPECT_TRUE(WaitFor([&] { return queue.PendingAtSlave() == 3; })) << queue.PendingAtSlave();
}

}  // namespace
