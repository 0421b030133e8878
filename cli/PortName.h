// From the --port argument to what CSerialPort opens: a device path, and the port number shown in
// its failure boxes. One backend per platform (cli/posix, cli/win32).
#pragma once

#include <string>

struct PortTarget {
    std::string device;
    unsigned portnr = 1;  // 1..15, as the channel expects
};

PortTarget ResolvePort(const std::string& argument);
