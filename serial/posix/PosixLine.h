// Line settings on POSIX: speed and framing mapped onto termios (raw bytes, receiver on, modem-control
// lines ignored), and termios read back as a DCB.
#pragma once

#include "platform/posix/TermiosSpeed.h"
#include "serial/CommTypes.h"

#include <termios.h>

// Which part of the line settings has no termios form (Done: all of it has, tio is set).
enum class LineStep { Done, Speed, Framing };
// parity 'N', 'O', 'E', 'M', 'S' (any case); data bits 5..8; stop bits 1 or 2.
LineStep TermiosFromLine(UINT baud, char parity, UINT dataBits, UINT stopBits, termios* tio);

void DcbFromTermios(const termios& tio, DCB* dcb);
