// Baud rates as numbers and as termios speed codes (POSIX): one table for the serial channel's
// POSIX backend and the camera simulator.
#pragma once

#include <termios.h>

// The termios speed code for a baud rate; false for a rate termios has no code for.
bool SpeedFromBaud(unsigned baud, speed_t* speed);
// The baud rate of a termios speed code; 0 for a code that is not in the table.
unsigned BaudFromSpeed(speed_t speed);
