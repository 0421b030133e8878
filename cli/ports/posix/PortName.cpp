// --port on POSIX: a device path, opened as the path it is (a name without a folder is one in the
// current folder, never a COM number). Windows names that name no file are refused rather than
// mapped to a guessed /dev/ttyS device: a USB adapter is never there, and a wrong port opened in
// silence misleads more than a refusal that points at `zarvik-cli ports`. So are the terminals of
// this program and of the machine: frames written there garble a screen.
#include "cli/ports/PortErrorWords.h"
#include "cli/ports/PortName.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// "COM3", "com12", "\\.\COM7", also with the colon of DOS ("COM1:").
bool IsWindowsPortName(const std::string& a) {
    std::string name = a.rfind("\\\\.\\", 0) == 0 ? a.substr(4) : a;
    if (!name.empty() && name.back() == ':') name.pop_back();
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

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The machine's consoles and the pty multiplexer: /dev/console, the virtual terminals /dev/tty0..,
// /dev/tty itself and /dev/ptmx (a new pty master at each open, never a line).
bool IsSystemTerminal(const std::string& path) {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) == nullptr) return false;
    const std::string r(real);
    if (r == "/dev/console" || r == "/dev/tty" || r == "/dev/ptmx" || r == "/dev/pts/ptmx") return true;
    if (r.rfind("/dev/tty", 0) == 0 && r.size() > 8) {
        bool digits = true;
        for (std::size_t i = 8; i < r.size(); ++i) digits = digits && std::isdigit((unsigned char)r[i]);
        if (digits) return true;
    }
#ifdef __linux__
    // The same devices under any other name: tty, console and ptmx are 5:0..2, the consoles 4:0..63.
    dev_t device = 0;
    if (DeviceOf(real, &device)) {
        const unsigned ma = major(device), mi = minor(device);
        if ((ma == 5 && mi <= 2) || (ma == 4 && mi < 64)) return true;
    }
#endif
    return false;
}

}  // namespace

bool CheckPortArgument(const std::string& argument, std::string* why, const char* option) {
    const std::string named = std::string(option) + " " + argument;
    if (argument.empty()) {
        *why = std::string(option) + " is empty: name the serial device (zarvik-cli ports lists them)";
        return false;
    }
    if (IsWindowsPortName(argument) && !Exists(ResolvePort(argument).device)) {
        *why = named +
               " is a Windows port name; here a port is a device such as /dev/ttyUSB0 (zarvik-cli ports lists them)";
        return false;
    }
    if (IsOwnTerminal(argument)) {
        *why = named + " is this program's own terminal, not a camera line: the binary frames would garble it";
        return false;
    }
    if (IsSystemTerminal(argument)) {
        *why = named + " is a console or terminal of this machine, not a camera line (zarvik-cli ports lists them)";
        return false;
    }
    return true;
}

PortTarget ResolvePort(const std::string& argument) {
    // A bare name is a file of the current folder; the channel's own names (COMn) never apply here.
    if (!argument.empty() && argument.find('/') == std::string::npos) return PortTarget{"./" + argument, 1};
    return PortTarget{argument, 1};
}

std::string PermissionGroupHint(const std::string& device) {
    struct stat st {};
    if (::stat(ResolvePort(device).device.c_str(), &st) != 0) return "";
    bool member = ::getegid() == st.st_gid;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? std::size_t(count) : 0);
    if (count > 0 && ::getgroups(count, groups.data()) == count)
        for (gid_t g : groups) member = member || g == st.st_gid;
    if (!PermissionGroupHelps(unsigned(st.st_mode), member)) return "";
    const struct group* g = ::getgrgid(st.st_gid);
    const std::string name = g != nullptr && g->gr_name != nullptr ? g->gr_name : std::to_string(st.st_gid);
    return "the device belongs to the group " + name + ", which your user is not in: sudo usermod -aG " + name +
           " $USER, then log out and in again";
}
