// A program the tests or benchmarks start as a child: its stdio wired to pipes, files or a terminal,
// its output read with a time limit, its end waited for with a deadline. POSIX.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct SpawnOptions {
    // stdin: "" keeps ours; otherwise this path, opened for reading and writing (/dev/null, a terminal).
    std::string stdinPath;
    // stdout and stderr: "" is a pipe that we read; otherwise this existing path (/dev/null, a file).
    std::string stdoutPath;
    std::string stderrPath;
    // A session of its own; a terminal on stdin then becomes its controlling terminal, as in a shell.
    bool newSession = false;
    // Added to (or replacing in) our environment.
    std::vector<std::pair<std::string, std::string>> env;
};

class CSpawnedChild {
public:
    enum class Pipe { Out, Err };
    using Sink = std::function<void(Pipe, const char* data, std::size_t size)>;

    CSpawnedChild() = default;
    ~CSpawnedChild();  // a child still running is killed (SIGKILL) and reaped
    CSpawnedChild(const CSpawnedChild&) = delete;
    CSpawnedChild& operator=(const CSpawnedChild&) = delete;

    // argv[0] is a path, or a name looked up in PATH. False when no process could be made; a program
    // that cannot be run ends with 127.
    bool Start(const std::vector<std::string>& argv, const SpawnOptions& options = {});

    pid_t Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0 && !m_reaped; }
    bool OutOpen() const { return m_out >= 0; }
    bool ErrOpen() const { return m_err >= 0; }
    bool OutputOpen() const { return OutOpen() || ErrOpen(); }
    // Our end of stdout, for a caller that polls it beside other descriptors; -1 once it is closed.
    int OutFd() const { return m_out; }

    // Waits up to waitMs for output on the pipes still open and hands what one read of each brings
    // (up to chunk bytes) to sink; a pipe at its end is closed. The number of bytes read.
    std::size_t ReadOutput(int waitMs, const Sink& sink, std::size_t chunk = 4096);
    // Our end of a pipe closed, as by a reader that goes away.
    void CloseOut();
    void CloseErr();
    // Our end of stdout handed over, to be held unread (a reader that never reads); the caller closes it.
    int TakeOut();

    void Signal(int signal) const;
    // Waits up to limitMs (-1: for ever) for the child to end and reaps it; false if it still runs.
    bool WaitForEnd(int limitMs);
    // Reads both pipes to their end and waits for the child to end, all within limitMs (-1: for ever);
    // a child that does not come to its end by then is killed. Its exit code as a shell gives it, -1
    // when it was killed here.
    int Finish(int limitMs, const Sink& sink = nullptr);
    // After the end: the exit code as a shell gives it (128 + the signal that ended it), and the signal.
    int ExitCode() const { return m_exitCode; }
    int TermSignal() const { return m_termSignal; }

    // True once the child holds path open (Linux: its /proc entry).
    bool HoldsOpen(const std::string& path) const;
    // Waits up to limitMs until it does; false if it never did or it ended.
    bool WaitUntilHolds(const std::string& path, int limitMs) const;

private:
    void Reap(int status);

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_out = -1;
    int m_err = -1;
    int m_exitCode = -1;
    int m_termSignal = 0;
    std::vector<char> m_buffer;
};
