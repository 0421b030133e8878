// The serial ports of this machine, for "zarvik-cli ports" and "zarvik-cli find", and the adapter's
// latency timer. One backend per platform: libserialport and sysfs on Linux and macOS, SetupAPI and
// the registry's SERIALCOMM list on Windows.
#pragma once

#include "cli/ports/PortInfo.h"

#include <string>
#include <vector>

// False with *error when the list cannot be read. Sorted by name in natural order.
bool ListSerialPorts(std::vector<SerialPortInfo>* ports, std::string* error);
// The latency timer of the adapter behind a port (its --port argument) in ms; -1 where none is known.
int AdapterLatencyMs(const std::string& port);
// How long the adapter behind a port may hold received bytes before the host has them, in ms: its
// latency timer where it has one; 0 for a port known to hold nothing back (a pseudo-terminal); -1
// where that is not known (a UART's receive FIFO, a USB adapter whose timer cannot be read, a system
// that does not say).
int AdapterHoldMs(const std::string& port);
// How the operator sets that timer to 1 ms, as a command or where to find the setting.
std::string LatencyTimerAdvice(const std::string& port);
