// --port on POSIX: a device path, opened as given.
#include "cli/PortName.h"

PortTarget ResolvePort(const std::string& argument) { return PortTarget{argument, 1}; }
