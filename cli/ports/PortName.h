// From the --port argument to what CSerialPort opens: a device path, and the port number shown in
// its failure boxes. One backend per platform (cli/posix, cli/win32).
#pragma once

#include <string>

struct PortTarget {
    std::string device;
    unsigned portnr = 1;  // 1..15, as the channel expects
};

// False with the reason when the argument must not be opened: empty, a name of another platform,
// or (POSIX) a terminal of this program's own or a console of the machine, which binary frames would
// garble. option names the argument in the reason ("--port", "--ports").
bool CheckPortArgument(const std::string& argument, std::string* why, const char* option = "--port");

PortTarget ResolvePort(const std::string& argument);
