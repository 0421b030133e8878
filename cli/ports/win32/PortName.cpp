// --port on Windows: "COMn" is opened as "\\.\COMn" (the only form that reaches COM10 and up);
// anything else is taken as a device name.
#include "cli/ports/PortErrorWords.h"
#include "cli/ports/PortName.h"

#include <cctype>
#include <cstdlib>

namespace {
constexpr unsigned LAST_NUMBERED_PORT = 15;
}

bool CheckPortArgument(const std::string& argument, std::string* why, const char* option) {
    if (!argument.empty()) return true;
    *why = std::string(option) + " is empty: name the serial port, for example COM3 (zarvik-cli ports lists them)";
    return false;
}

// Windows refuses a port another program holds, not a user: no group to join.
std::string PermissionGroupHint(const std::string&) { return ""; }

PortTarget ResolvePort(const std::string& argument) {
    const bool com = argument.size() > 3 && std::toupper((unsigned char)argument[0]) == 'C' &&
                     std::toupper((unsigned char)argument[1]) == 'O' &&
                     std::toupper((unsigned char)argument[2]) == 'M' && std::isdigit((unsigned char)argument[3]);
    if (!com) return PortTarget{argument, 1};
    const unsigned long n = std::strtoul(argument.c_str() + 3, nullptr, 10);
    PortTarget t;
    t.device = "\\\\.\\" + argument;
    t.portnr = n >= 1 && n <= LAST_NUMBERED_PORT ? unsigned(n) : 1;
    return t;
}
