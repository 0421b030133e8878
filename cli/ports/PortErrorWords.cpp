// One table from system error codes to the operator's words; the channel's failure record gives the
// step and the code.
#include "cli/ports/PortErrorWords.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr char WORDS_PERMISSION[] = "permission denied";
constexpr char WORDS_IN_USE[] = "the port is in use by another program";
constexpr char WORDS_GONE[] = "the port went away (the adapter was unplugged or the device closed)";
constexpr char WORDS_NO_SUCH_PORT[] = "no such port (zarvik-cli ports lists the serial ports)";
constexpr char WORDS_NO_DEVICE[] = "the device does not answer (no such hardware, or the adapter was unplugged)";
constexpr char WORDS_NOT_SERIAL[] = "not a serial port";

struct CodeWords {
    unsigned long code;
    PortStep step;  // where the code means this
    bool anyStep;   // or everywhere
    const char* words;
};

#ifdef _WIN32
const CodeWords TABLE[] = {
    {ERROR_ACCESS_DENIED, PortStep::OPEN, false, WORDS_IN_USE},  // Windows opens a port for one program only
    {ERROR_SHARING_VIOLATION, PortStep::OPEN, false, WORDS_IN_USE},
    {ERROR_FILE_NOT_FOUND, PortStep::OPEN, false, WORDS_NO_SUCH_PORT},
    {ERROR_PATH_NOT_FOUND, PortStep::OPEN, false, WORDS_NO_SUCH_PORT},
    {ERROR_BAD_COMMAND, PortStep::USE, false, WORDS_GONE},
    {ERROR_DEVICE_NOT_CONNECTED, PortStep::USE, true, WORDS_GONE},
    {ERROR_OPERATION_ABORTED, PortStep::USE, false, WORDS_GONE},
};
#else
const CodeWords TABLE[] = {
    {EACCES, PortStep::OPEN, true, WORDS_PERMISSION},
    {EPERM, PortStep::OPEN, true, WORDS_PERMISSION},
    // The exclusive lock (flock) or the terminal's exclusive mode held by another program.
    {EAGAIN, PortStep::OPEN, false, WORDS_IN_USE},
    {EWOULDBLOCK, PortStep::OPEN, false, WORDS_IN_USE},
    {EBUSY, PortStep::OPEN, true, WORDS_IN_USE},
    {ENOENT, PortStep::OPEN, false, WORDS_NO_SUCH_PORT},
    {ENXIO, PortStep::OPEN, false, WORDS_NO_DEVICE},
    {ENODEV, PortStep::OPEN, false, WORDS_NO_DEVICE},
    {ENXIO, PortStep::USE, false, WORDS_GONE},
    {ENODEV, PortStep::USE, false, WORDS_GONE},
    {EIO, PortStep::USE, true, WORDS_GONE},
    {EBADF, PortStep::USE, false, WORDS_GONE},
    {ENOTTY, PortStep::OPEN, true, WORDS_NOT_SERIAL},
    {EISDIR, PortStep::OPEN, false, WORDS_NOT_SERIAL},
};
#endif

std::string TrimEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

std::string PortErrorWords(PortStep step, unsigned long osError) {
    if (osError == 0) return "";
    for (const CodeWords& w : TABLE)
        if (w.code == osError && (w.anyStep || w.step == step)) return w.words;
    return "";
}

std::string OpenFailureText(const std::string& device, unsigned long osError, const std::string& systemText) {
    std::string words = PortErrorWords(PortStep::OPEN, osError);
    if (words == WORDS_PERMISSION) {
        const std::string hint = PermissionGroupHint(device);
        if (!hint.empty()) words += ": " + hint;
    }
    const std::string text = TrimEnd(systemText);
    std::string s = "cannot open the port " + device + ": ";
    if (words.empty()) return s + (text.empty() ? "error " + std::to_string(osError) : text);
    return s + words + (text.empty() ? "" : " (" + text + ")");
}

std::string PortFailureDetail(const std::string& step, unsigned long osError, const std::string& systemText) {
    const std::string words = PortErrorWords(PortStep::USE, osError);
    std::string text = TrimEnd(systemText);
    if (!text.empty() && text.back() == '.') text.pop_back();  // Windows ends its texts with one
    const std::string detail = step + ": " + (text.empty() ? "error" : text) + ", code " + std::to_string(osError);
    return words.empty() ? detail : words + " [" + detail + "]";
}

std::string PortFailureText(const std::string& device, const std::string& step, unsigned long osError,
                            const std::string& systemText) {
    return "port error on " + device + ": " + PortFailureDetail(step, osError, systemText);
}

bool PermissionGroupHelps(unsigned mode, bool userInGroup) {
    constexpr unsigned GROUP_READ_WRITE = 060;
    return (mode & GROUP_READ_WRITE) == GROUP_READ_WRITE && !userInGroup;
}
