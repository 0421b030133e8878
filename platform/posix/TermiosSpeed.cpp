// The table of baud rates and their termios speed codes (see TermiosSpeed.h).
#include "platform/posix/TermiosSpeed.h"

namespace {
struct BaudSpeed {
    unsigned baud;
    speed_t speed;
};

// Rows under #ifdef exist only where termios.h defines the macro; elsewhere both lookups miss that
// rate.
const BaudSpeed kSpeeds[] = {
    {50, B50},         {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},       {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

}  // namespace

// Matches exactly: 9601 gives false and leaves *speed untouched, so check the result first.
bool SpeedFromBaud(unsigned baud, speed_t* speed) {
    for (const BaudSpeed& s : kSpeeds) {
        if (s.baud == baud) {
            *speed = s.speed;
            return true;
        }
    }
    return false;
}

// B0 has no row and also gives 0, which no listed rate uses, the lowest being 50.
unsigned BaudFromSpeed(speed_t speed) {
    for (const BaudSpeed& s : kSpeeds) {
        if (s.speed == speed) return s.baud;
    }
    return 0;
}
