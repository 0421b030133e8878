// fork/exec with pipes, a poll loop with a time limit, and SIGTERM on the way out.
#include "ProcessHarness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point t) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

pid_t Spawn(const std::vector<std::string>& argv, int* out, int* err, const std::string& stdoutPath = "") {
    int o[2], e[2];
    if (::pipe(o) != 0 || ::pipe(e) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!stdoutPath.empty()) {
            ::close(o[1]);
            o[1] = ::open(stdoutPath.c_str(), O_WRONLY);
        }
        ::dup2(o[1], STDOUT_FILENO);
        ::dup2(e[1], STDERR_FILENO);
        ::close(o[0]), ::close(o[1]), ::close(e[0]), ::close(e[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(o[1]);
    ::close(e[1]);
    if (!stdoutPath.empty()) ::close(o[0]), o[0] = -1;
    *out = o[0];
    *err = e[0];
    return pid;
}

// As a shell gives it: a death by a signal is 128 + the signal.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, int limitMs, int interruptAfterMs) {
    ProcessOptions options;
    options.limitMs = limitMs;
    options.signalAfterMs = interruptAfterMs;
    return RunProcess(argv, options);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    const int limitMs = options.limitMs, interruptAfterMs = options.signalAfterMs;
    ProcessResult r;
    int out = -1, err = -1;
    const pid_t pid = Spawn(argv, &out, &err, options.stdoutPath);
    if (pid < 0) return r;
    const Clock::time_point start = Clock::now();
    bool interruptDue = interruptAfterMs >= 0, killed = false;
    bool awaitedOnErr = !options.signalOnceErrHas.empty();
    // A closed pipe is left out of the next poll by a negative descriptor.
    pollfd fds[2] = {{options.stdoutNeverRead ? -1 : out, POLLIN, 0}, {err, POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const int elapsed = MsSince(start);
        if (interruptDue && elapsed >= interruptAfterMs) {
            ::kill(pid, options.signal);
            interruptDue = false;
        }
        if (elapsed >= limitMs) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        int wait = limitMs - elapsed;
        if (interruptDue) wait = std::min(wait, interruptAfterMs - elapsed);
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            const bool readerLeaves = i == 0 && options.stdoutReadLimit >= 0 &&
                                      r.out.size() + std::size_t(n > 0 ? n : 0) >= std::size_t(options.stdoutReadLimit);
            if (n > 0) (i == 0 ? r.out : r.err).append(buf, std::size_t(n));
            if (i == 1 && awaitedOnErr && r.err.find(options.signalOnceErrHas) != std::string::npos) {
                ::kill(pid, options.signal);
                awaitedOnErr = false;
            }
            if (n <= 0 || readerLeaves) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    r.elapsedMs = MsSince(start);
    for (pollfd& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = killed ? -1 : ExitCodeOf(status);
    r.signal = !killed && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (options.stdoutNeverRead && out >= 0) ::close(out);
    return r;
}

CBackgroundProcess::CBackgroundProcess(const std::vector<std::string>& argv) {
    m_pid = Spawn(argv, &m_out, &m_err);  // stderr is kept open, unread: it writes only a line or two
}

CBackgroundProcess::~CBackgroundProcess() { Stop(); }

int CBackgroundProcess::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_exitCode = ExitCodeOf(status);
        m_pid = -1;
    }
    if (m_out >= 0) ::close(m_out);
    if (m_err >= 0) ::close(m_err);
    m_out = m_err = -1;
    return m_exitCode;
}

int CBackgroundProcess::Interrupt(std::string* restOfOut, int limitMs) {
    if (m_pid <= 0) return m_exitCode;
    ::kill(m_pid, SIGINT);
    *restOfOut = m_pending;
    m_pending.clear();
    // Both pipes are read to their end, so that a full stderr never holds the program back.
    const Clock::time_point start = Clock::now();
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && MsSince(start) < limitMs) {
        if (::poll(fds, 2, limitMs - MsSince(start)) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                if (i == 0) restOfOut->append(buf, std::size_t(n));
            } else {
                fds[i].fd = -1;
            }
        }
    }
    if (fds[0].fd >= 0 || fds[1].fd >= 0) ::kill(m_pid, SIGKILL);  // a hang: the caller sees -1
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_exitCode = fds[0].fd >= 0 || fds[1].fd >= 0 ? -1 : ExitCodeOf(status);
    m_pid = -1;
    return m_exitCode;
}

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
        if (wait <= 0 || m_out < 0) return "";
        pollfd fd{m_out, POLLIN, 0};
        if (::poll(&fd, 1, wait) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n <= 0) return "";
        m_pending.append(buf, std::size_t(n));
    }
}

CCamsim::CCamsim(std::vector<std::string> flags)
    : m_process([&] {
          flags.insert(flags.begin(), ZARVIK_CAMSIM_PATH);
          return flags;
      }()) {
    m_path = m_process.ReadLine(10000);
}
