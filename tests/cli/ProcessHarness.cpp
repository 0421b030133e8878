// The programs as children on pipes (tests/support), with the faults of the field staged around them.
#include "ProcessHarness.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The time in milliseconds that Stop, and with it the destructor, gives a background program to
// end after SIGTERM.
constexpr int STOP_LIMIT_MS = 30000;

// The steady clock never steps back, so setting the system time during a test cannot stretch or
// cut a limit.
int MsSince(Clock::time_point t) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, int limitMs, int interruptAfterMs) {
    ProcessOptions options;
    options.limitMs = limitMs;
    options.signalAfterMs = interruptAfterMs;
    return RunProcess(argv, options);
}

// One loop serves the pipes, the timed signal and the time limit. The signal tied to stderr text
// is sent from the sink, as the text arrives.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    const int limitMs = options.limitMs, interruptAfterMs = options.signalAfterMs;
    ProcessResult r;
    CSpawnedChild child;
    SpawnOptions spawn;
    spawn.stdoutPath = options.stdoutPath;
    // A program that could not be started returns the defaults, so its exitCode is -1, the same as
    // after a kill at the limit.
    if (!child.Start(argv, spawn)) return r;
    const Clock::time_point start = Clock::now();
    // The read end stays open until the child has ended. Closing it earlier would turn a full pipe
    // into a broken one, which is a different fault.
    const int heldOut = options.stdoutNeverRead ? child.TakeOut() : -1;
    bool interruptDue = interruptAfterMs >= 0, killed = false;
    bool awaitedOnErr = !options.signalOnceErrHas.empty();
    const auto sink = [&](CSpawnedChild::Pipe pipe, const char* data, std::size_t size) {
        if (pipe == CSpawnedChild::Pipe::Out) {
            r.out.append(data, size);
            // The whole chunk is appended before the check, so r.out may hold more than the limit.
            if (options.stdoutReadLimit >= 0 && r.out.size() >= std::size_t(options.stdoutReadLimit)) child.CloseOut();
            return;
        }
        r.err.append(data, size);
        // All of stderr so far is searched, not just the new chunk, because the text may arrive
        // split over two reads. Clearing the flag makes the signal go out once.
        if (awaitedOnErr && r.err.find(options.signalOnceErrHas) != std::string::npos) {
            child.Signal(options.signal);
            awaitedOnErr = false;
        }
    };
    while (child.OutputOpen()) {
        const int elapsed = MsSince(start);
        if (interruptDue && elapsed >= interruptAfterMs) {
            child.Signal(options.signal);
            interruptDue = false;
        }
        if (elapsed >= limitMs) {
            child.Signal(SIGKILL);
            killed = true;
            break;
        }
        int wait = limitMs - elapsed;
        // The wait ends at the nearer deadline: with a limit of 30000, a signal due at 500 and 200
        // elapsed, it is 300 ms.
        if (interruptDue) wait = std::min(wait, interruptAfterMs - elapsed);
        child.ReadOutput(wait, sink);
    }
    r.elapsedMs = MsSince(start);
    child.CloseOut();
    child.CloseErr();
    child.WaitForEnd(-1);
    // A kill at the limit is reported as -1 with signal 0, which keeps it apart from a death by a
    // signal the test sent.
    r.exitCode = killed ? -1 : child.ExitCode();
    r.signal = killed ? 0 : child.TermSignal();
    if (heldOut >= 0) ::close(heldOut);
    return r;
}

// stderr is kept open, unread between the calls that read: it writes only a line or two.
CBackgroundProcess::CBackgroundProcess(const std::vector<std::string>& argv) { m_child.Start(argv); }

CBackgroundProcess::~CBackgroundProcess() { Stop(); }

int CBackgroundProcess::Stop() {
    m_child.Signal(SIGTERM);
    return m_child.Finish(STOP_LIMIT_MS);
}

int CBackgroundProcess::Interrupt(std::string* restOfOut, int limitMs) {
    // If the program has already ended, restOfOut is left untouched and the buffered text stays
    // available to ReadLine.
    if (!m_child.Running()) return m_child.ExitCode();
    m_child.Signal(SIGINT);
    *restOfOut = m_pending;
    m_pending.clear();
    // Both pipes are read to their end, so that a full stderr never holds the program back.
    return m_child.Finish(limitMs, [restOfOut](CSpawnedChild::Pipe pipe, const char* data, std::size_t size) {
        if (pipe == CSpawnedChild::Pipe::Out) restOfOut->append(data, size);
    });
}

// The limit covers the whole call, however many reads it takes. Buffered lines are served first,
// even with a limit of 0. An unfinished line stays in m_pending, where a later call can complete
// it.
std::string CBackgroundProcess::ReadLine(int limitMs) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        const std::size_t nl = m_pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_pending.substr(0, nl);
            m_pending.erase(0, nl + 1);
            return line;
        }
        const int wait = limitMs - MsSince(start);
        if (wait <= 0 || !m_child.OutOpen()) return "";
        m_child.ReadOutput(
            wait,
            [this](CSpawnedChild::Pipe pipe, const char* data, std::size_t size) {
                if (pipe == CSpawnedChild::Pipe::Out) m_pending.append(data, size);
            },
            512);
    }
}

CCamsim::CCamsim(std::vector<std::string> flags)
    : m_process([&] {
          // The program path must be argv[0], so it goes in front of the flags before m_process is
          // constructed from them.
          flags.insert(flags.begin(), ZARVIK_CAMSIM_PATH);
          return flags;
      }()) {
    m_path = m_process.ReadLine(10000);
}
