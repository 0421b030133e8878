// Line settings on POSIX: the port definition text parsed onto a DCB, and a DCB mapped to and from
// termios (raw bytes, receiver on, modem-control lines ignored).
#pragma once

#include "serial/CommTypes.h"

#include <termios.h>

// "baud=38400 parity=N data=8 stop=1" (any of the keys, in any order) onto dcb; false on a key or
// value it does not know, leaving dcb unchanged.
bool ParseDefinition(const char* definition, DCB* dcb);

void DcbFromTermios(const termios& tio, DCB* dcb);
// false when the DCB asks for a speed or framing the platform has no setting for.
bool TermiosFromDcb(const DCB& dcb, termios* tio);

// The termios speed constant for a baud rate; false if there is none.
bool SpeedFromBaud(DWORD baud, speed_t* speed);
DWORD BaudFromSpeed(speed_t speed);
