// --port on POSIX: a device path, opened as given. Windows names are refused rather than mapped to
// a guessed /dev/ttyS device: a USB adapter is never there, and a wrong port opened in silence
// misleads more than a refusal that points at `zarvik-cli ports`.
#include "cli/PortName.h"

#include <cctype>
#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

bool IsWindowsPortName(const std::string& a) {
    const std::string name = a.rfind("\\\\.\\", 0) == 0 ? a.substr(4) : a;
    if (name.size() < 4) return false;
    for (int i = 0; i < 3; ++i)
        if (std::toupper((unsigned char)name[i]) != "COM"[i]) return false;
    for (std::size_t i = 3; i < name.size(); ++i)
        if (!std::isdigit((unsigned char)name[i])) return false;
    return true;
}

bool DeviceOf(const char* path, dev_t* rdev) {
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    *rdev = st.st_rdev;
    return true;
}

// The controlling terminal's device (Linux: field 7 of /proc/self/stat), where the system says.
bool ControllingTerminal(dev_t* rdev) {
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (f == nullptr) return false;
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // "pid (comm) state ppid pgrp session tty_nr": the command name may hold blanks and brackets.
    const std::string s(buf);
    const std::size_t close = s.rfind(')');
    if (close == std::string::npos) return false;
    char state = 0;
    int ppid = 0, pgrp = 0, session = 0;
    unsigned ttyNr = 0;
    if (std::sscanf(s.c_str() + close + 1, " %c %d %d %d %u", &state, &ppid, &pgrp, &session, &ttyNr) != 5)
        return false;
    if (ttyNr == 0) return false;
    *rdev = makedev((ttyNr >> 8) & 0xfff, (ttyNr & 0xff) | ((ttyNr >> 12) & 0xfff00));
    return true;
}

bool IsOwnTerminal(const std::string& path) {
    dev_t device = 0, own = 0;
    if (!DeviceOf(path.c_str(), &device)) return false;  // no such device: the open says so
    if (DeviceOf("/dev/tty", &own) && own == device) return true;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st {};
        if (::isatty(fd) == 1 && ::fstat(fd, &st) == 0 && st.st_rdev == device) return true;
    }
    return ControllingTerminal(&own) && own == device;
}

}  // namespace

bool CheckPortArgument(const std::string& argument, std::string* why) {
    if (argument.empty()) {
        *why = "--port is empty: name the serial device (zarvik-cli ports lists them)";
        return false;
    }
    if (IsWindowsPortName(argument)) {
        *why = "--port " + argument +
               " is a Windows port name; here a port is a device such as /dev/ttyUSB0 (zarvik-cli ports lists them)";
        return false;
    }
    if (IsOwnTerminal(argument)) {
        *why = "--port " + argument +
               " is this program's own terminal, not a camera line: the binary frames would garble it";
        return false;
    }
    return true;
}

PortTarget ResolvePort(const std::string& argument) { return PortTarget{argument, 1}; }
