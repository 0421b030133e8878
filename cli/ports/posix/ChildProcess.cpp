// POSIX: posix_spawn of this program's own executable with two pipes, read on one thread per child by
// poll until both are at their end; then the child is reaped. The signal mask is inherited: a child
// keeps SIGINT, SIGTERM and SIGHUP blocked until its own interrupt watch takes them, so a signal that
// comes while it starts is taken, not fatal.
#include "cli/ports/ChildLines.h"
#include "cli/ports/ChildProcess.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

// Runs a second copy of this executable and collects what it prints. Start spawns the child and
// gives the pipes' read ends to one reader thread, which appends stdout to m_output, passes stderr
// through CChildLines to the caller's sink, reaps the child and last calls onEnd. Neither m_output
// nor the exit code is read under a lock, so both are ready only once Wait has joined that thread.
// Interrupt and Terminate may run meanwhile, and reapLock orders them against the reaping.
extern char** environ;

namespace {

constexpr std::size_t READ_SIZE = 4096;

// The path of the running executable.
bool SelfPath(std::string* path, std::string* error) {
#if defined(__APPLE__)
    char buf[PATH_MAX];
    std::uint32_t size = sizeof buf;
    if (_NSGetExecutablePath(buf, &size) != 0) return *error = "the program's own path is too long", false;
    *path = buf;
    return true;
#else
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte of buf is kept back for the '\0' set below.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return *error = std::string("readlink(/proc/self/exe) failed: ") + std::strerror(errno), false;
    buf[n] = '\0';
    *path = buf;
    return true;
#endif
}

void CloseFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

}  // namespace

struct CChildProcess::Impl {
    pid_t pid = -1;
    int exitCode = -1;
    int outFd = -1;
    int errFd = -1;
    std::thread reader;
    // A signal goes only to a child not yet reaped: a reaped child's pid may be another process's.
    std::mutex reapLock;
    bool reaped = false;
    void Signal(int sig) {
        std::lock_guard<std::mutex> hold(reapLock);
        // Without a child pid is -1, and kill(-1) would signal every process this user may signal.
        if (pid > 0 && !reaped) ::kill(pid, sig);
    }
};

CChildProcess::CChildProcess() : m_impl(new Impl) {}

// A joinable reader means a started child that nobody waited for. The thread uses m_impl and
// m_output, so it must end before they go.
CChildProcess::~CChildProcess() {
    if (m_impl->reader.joinable()) {
        Terminate();
        Wait();
    }
}

bool CChildProcess::Start(const std::vector<std::string>& args, LineSink onErrLine, EndSink onEnd, std::string* error) {
    std::string path;
    if (!SelfPath(&path, error)) return false;
    int out[2], err[2];
    if (::pipe(out) != 0) return *error = std::string("pipe() failed: ") + std::strerror(errno), false;
    if (::pipe(err) != 0) {
        ::close(out[0]), ::close(out[1]);
        return *error = std::string("pipe() failed: ") + std::strerror(errno), false;
    }
    for (int fd : {out[0], err[0]}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // After the dup2 calls the child needs only descriptors 1 and 2; a spare write end would hold
    // the pipe open after it closes those.
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addclose(&actions, err[1]);
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not grow or change from here until the
    // spawn.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&m_impl->pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // posix_spawn returns its error number, hence spawned and not errno in the message. The
    // parent's write ends are closed on both outcomes: with one left open the reader would never
    // see end of file.
    if (spawned != 0) {
        ::close(out[0]), ::close(err[0]);
        m_impl->pid = -1;
        return *error = "cannot start " + path + ": " + std::strerror(spawned), false;
    }
    m_impl->outFd = out[0];
    m_impl->errFd = err[0];

    Impl* impl = m_impl.get();
    std::string* output = &m_output;
    impl->reader = std::thread([impl, output, lines = CChildLines(onErrLine), onEnd = std::move(onEnd)]() mutable {
        char buf[READ_SIZE];
        while (impl->outFd >= 0 || impl->errFd >= 0) {
            // poll skips an entry whose descriptor is -1, so the loop goes on with one pipe after
            // the other has ended.
            pollfd fds[2] = {{impl->outFd, POLLIN, 0}, {impl->errFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                int* fd = i == 0 ? &impl->outFd : &impl->errFd;
                // A hang-up may come with bytes still in the pipe, so it leads to a read too; only
                // a read of 0 or an error closes the pipe.
                if (*fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(*fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0)
                    CloseFd(fd);
                else if (i == 0)
                    output->append(buf, std::size_t(n));
                else
                    lines.Feed(buf, std::size_t(n));
            }
        }
        CloseFd(&impl->outFd);
        CloseFd(&impl->errFd);
        lines.End();
        // Waited for without reaping, then reaped under the lock that signals take.
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so its pid stays its own during this wait. The lock
        // is not held here, or Terminate could not reach a child that closed its pipes but runs
        // on.
        while (::waitid(P_PID, id_t(impl->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard<std::mutex> hold(impl->reapLock);
            int status = 0;
            while (::waitpid(impl->pid, &status, 0) < 0 && errno == EINTR) {
            }
            impl->reaped = true;
            // exit(3) gives 3; a child ended by a signal has no exit status and gives -1.
            impl->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Runs on the reader thread, so onEnd must not call Wait: the thread would join itself.
        if (onEnd) onEnd();
    });
    return true;
}

void CChildProcess::Interrupt() { m_impl->Signal(SIGINT); }

void CChildProcess::Terminate() { m_impl->Signal(SIGTERM); }

int CChildProcess::Wait() {
    if (m_impl->reader.joinable()) m_impl->reader.join();
    return m_impl->exitCode;
}
