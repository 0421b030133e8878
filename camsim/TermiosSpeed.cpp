// The table of standard baud rates and their termios codes.
#include "camsim/TermiosSpeed.h"

namespace {

struct Rate {
    unsigned baud;
    speed_t speed;
};

// Both lookups scan this one table, so a new rate needs a single entry. No entry has baud 0, which
// keeps 0 free to mean unknown.
constexpr Rate RATES[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

}  // namespace

unsigned SpeedToBaud(speed_t speed) {
    for (const Rate& r : RATES)
        if (r.speed == speed) return r.baud;
    return 0;
}

// On false, *speed is left as it was.
bool BaudToSpeed(unsigned baud, speed_t* speed) {
    for (const Rate& r : RATES)
        if (r.baud == baud) {
            *speed = r.speed;
            return true;
        }
    return false;
}
