// Where the simulated line meets the tool: a pseudo-terminal or a real serial device (POSIX).
#pragma once

#include "camsim/UniqueFd.h"

#include <string>

struct SimTransport {
    CUniqueFd fd;         // the simulator's end: the pty master or the device, non-blocking
    CUniqueFd heldSlave;  // a pty slave the simulator keeps open (see OpenPtyTransport)
    std::string path;     // what the tool opens: the pty's slave path or the device
    bool isPty = false;
};

// A new pty in raw mode. With holdSlave the simulator keeps the slave open itself: the master then
// never hangs up, whoever opens and closes the port, but the tool's close cannot be seen. Without
// it, the master reports a hang-up whenever no other process holds the slave (watch-close mode).
bool OpenPtyTransport(bool holdSlave, SimTransport* out, std::string* error);

// A real serial port at baud, 8N1, raw.
bool OpenDeviceTransport(const std::string& device, unsigned baud, SimTransport* out, std::string* error);

// The speed the other side configured for the line (a pty's slave settings); 0 when unknown or
// when the line is a real device, whose speed is our own.
unsigned PeerBaud(const SimTransport& transport);
