// Baud rates as numbers and as termios speed codes (POSIX).
#pragma once

#include <termios.h>

// 0 for a code that is not a standard rate.
unsigned SpeedToBaud(speed_t speed);
// False for a rate termios has no code for.
bool BaudToSpeed(unsigned baud, speed_t* speed);
