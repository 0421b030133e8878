// The terminal backend on POSIX: stderr's kind, the user's language, and stdout written so that a
// reader that stops reading holds the program only as long as the command may run.
#include "cli/host/CliConsole.h"
#include "cli/host/CliWords.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int GIVE_UP_LOOK_MS = 50;
}  // namespace

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// Terminals here take UTF-8 as it is. A reader that went away (monitor | head) makes a write fail
// with EPIPE, which the console reports and ends the command on, instead of a SIGPIPE death.
void PrepareConsoleOutput() { std::signal(SIGPIPE, SIG_IGN); }

CliLanguage UserLanguage() {
    return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

// A pipe or socket that signals room takes PIPE_BUF bytes without blocking; a file always has room.
// So the program waits for room in poll, where it can look at giveUp, and never inside write.
bool WriteStdout(const char* data, std::size_t size, const std::function<bool()>& giveUp, std::size_t* written,
                 std::string* error) {
    *written = 0;
    struct stat st {};
    const bool regular = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    while (*written < size) {
        if (!regular) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            const int ready = ::poll(&p, 1, GIVE_UP_LOOK_MS);
            if (ready < 0 && errno != EINTR) {
                *error = std::strerror(errno);
                return false;
            }
            if (ready <= 0 || (p.revents & POLLOUT) == 0) {
                if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) {
                    if (giveUp && giveUp()) {
                        *error = "its reader stopped reading and the command had to end";
                        return false;
                    }
                    continue;
                }
                // An error or a reader gone: the write below says which.
            }
        }
        const std::size_t chunk = regular ? size - *written : std::min<std::size_t>(size - *written, PIPE_BUF);
        const ssize_t n = ::write(STDOUT_FILENO, data + *written, chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            *error = std::strerror(errno);
            return false;
        }
        *written += std::size_t(n);
    }
    return true;
}
