// fork and execve with everything the child needs made beforehand (its argument and environment
// vectors, the program's path), so that between the two it only wires descriptors; poll for output,
// waitpid for the end.
#include "tests/support/SpawnedChild.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A child whose pipes have come to their end is on its way out, unless it closed them itself: its
// end is waited for at least this long, whatever is left of the caller's limit.
constexpr int END_AFTER_PIPES_MS = 5000;
constexpr int POLL_STEP_MS = 2;

int MsSince(Clock::time_point t) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A name without a slash is looked up in PATH, as a shell does.
std::string ProgramPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t from = 0; from <= dirs.size();) {
        std::size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        const std::string dir = to > from ? dirs.substr(from, to - from) : ".";
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return name;
}

std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced =
            std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == name; });
        if (!replaced) env.push_back(entry);
    }
    for (const auto& c : changes) env.push_back(c.first + "=" + c.second);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> p;
    for (std::string& w : words) p.push_back(&w[0]);
    p.push_back(nullptr);
    return p;
}

// A pipe whose both ends are closed on exec; the child's end reaches it by dup2, which clears that.
bool MakePipe(int fds[2]) {
    if (::pipe(fds) != 0) return false;
    for (int i = 0; i < 2; ++i) ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    return true;
}

void CloseFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

// In the child: fd becomes target (kept across exec); a path is opened first. Only calls that are
// safe between fork and exec.
void Wire(int fd, const char* path, int flags, int target) {
    if (path != nullptr) fd = ::open(path, flags);
    if (fd < 0) ::_exit(127);
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(fd, target);
}

}  // namespace

CSpawnedChild::~CSpawnedChild() {
    if (Running()) {
        ::kill(m_pid, SIGKILL);
        WaitForEnd(-1);
    }
    CloseOut();
    CloseErr();
}

bool CSpawnedChild::Start(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty() || m_pid > 0) return false;
    std::vector<std::string> args = argv;
    const std::string program = ProgramPath(argv[0]);
    std::vector<std::string> env = Environment(options.env);
    const std::vector<char*> argp = Pointers(args), envp = Pointers(env);
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if ((options.stdoutPath.empty() && !MakePipe(out)) || (options.stderrPath.empty() && !MakePipe(err))) {
        for (int* fd : {&out[0], &out[1], &err[0], &err[1]}) CloseFd(fd);
        return false;
    }
    const char* inPath = options.stdinPath.empty() ? nullptr : options.stdinPath.c_str();
    const char* outPath = options.stdoutPath.empty() ? nullptr : options.stdoutPath.c_str();
    const char* errPath = options.stderrPath.empty() ? nullptr : options.stderrPath.c_str();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (options.newSession) ::setsid();
        if (inPath) Wire(-1, inPath, O_RDWR, STDIN_FILENO);
        Wire(out[1], outPath, O_WRONLY, STDOUT_FILENO);
        Wire(err[1], errPath, O_WRONLY, STDERR_FILENO);
        ::execve(program.c_str(), argp.data(), envp.data());
        ::_exit(127);
    }
    CloseFd(&out[1]);
    CloseFd(&err[1]);
    if (pid < 0) {
        CloseFd(&out[0]);
        CloseFd(&err[0]);
        return false;
    }
    m_pid = pid;
    m_out = out[0];
    m_err = err[0];
    return true;
}

std::size_t CSpawnedChild::ReadOutput(int waitMs, const Sink& sink, std::size_t chunk) {
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    if (!OutputOpen() || ::poll(fds, 2, waitMs) <= 0) return 0;
    m_buffer.resize(chunk);
    std::size_t total = 0;
    for (int i = 0; i < 2; ++i) {
        int* fd = i == 0 ? &m_out : &m_err;
        if (*fd < 0 || *fd != fds[i].fd || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(*fd, m_buffer.data(), chunk);
        if (n > 0) {
            total += std::size_t(n);
            if (sink) sink(i == 0 ? Pipe::Out : Pipe::Err, m_buffer.data(), std::size_t(n));
        } else if (n == 0 || errno != EINTR) {
            CloseFd(fd);
        }
    }
    return total;
}

void CSpawnedChild::CloseOut() { CloseFd(&m_out); }

void CSpawnedChild::CloseErr() { CloseFd(&m_err); }

int CSpawnedChild::TakeOut() {
    const int fd = m_out;
    m_out = -1;
    return fd;
}

void CSpawnedChild::Signal(int signal) const {
    if (Running()) ::kill(m_pid, signal);
}

void CSpawnedChild::Reap(int status) {
    m_reaped = true;
    m_termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : m_termSignal ? 128 + m_termSignal : -1;
}

bool CSpawnedChild::WaitForEnd(int limitMs) {
    if (!Running()) return m_pid > 0;
    const Clock::time_point start = Clock::now();
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, limitMs < 0 ? 0 : WNOHANG);
        if (r == m_pid) {
            Reap(status);
            return true;
        }
        if (r < 0 && errno != EINTR) return false;
        if (limitMs >= 0 && MsSince(start) >= limitMs) return false;
        if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(POLL_STEP_MS));
    }
}

int CSpawnedChild::Finish(int limitMs, const Sink& sink) {
    const Clock::time_point start = Clock::now();
    const auto left = [&] { return limitMs < 0 ? -1 : std::max(0, limitMs - MsSince(start)); };
    while (OutputOpen() && left() != 0) ReadOutput(left(), sink);
    if (!OutputOpen() && WaitForEnd(limitMs < 0 ? -1 : std::max(left(), END_AFTER_PIPES_MS))) return m_exitCode;
    Signal(SIGKILL);
    WaitForEnd(-1);
    CloseOut();
    CloseErr();
    m_exitCode = -1;
    m_termSignal = 0;
    return m_exitCode;
}

bool CSpawnedChild::HoldsOpen(const std::string& path) const {
    if (!Running()) return false;
    const std::string dir = "/proc/" + std::to_string(m_pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        char target[512];
        const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, std::size_t(n)) == path) found = true;
    }
    ::closedir(d);
    return found;
}

bool CSpawnedChild::WaitUntilHolds(const std::string& path, int limitMs) const {
    const Clock::time_point start = Clock::now();
    while (!HoldsOpen(path)) {
        siginfo_t info{};
        const bool ended = ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
        if (ended || !Running() || MsSince(start) >= limitMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
