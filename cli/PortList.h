// The serial ports of this machine, for "zarvik-cli ports". One backend per platform: libserialport
// on Linux and macOS, the registry's SERIALCOMM list on Windows.
#pragma once

#include "cli/CliOutcome.h"

#include <string>
#include <vector>

// False with *error when the list cannot be read.
bool ListSerialPorts(std::vector<SerialPortInfo>* ports, std::string* error);
