// The pseudo-terminal transport and the reading of the other side's configured speed.
#include "camsim/SimTransport.h"

#include "platform/posix/TermiosSpeed.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

namespace {

std::string Failed(const char* call) { return std::string(call) + " failed: " + std::strerror(errno); }

}  // namespace

bool OpenPtyTransport(bool holdSlave, SimTransport* out, std::string* error) {
    CUniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (!master.Valid()) return *error = Failed("posix_openpt()"), false;
    if (grantpt(master.Get()) != 0) return *error = Failed("grantpt()"), false;
    if (unlockpt(master.Get()) != 0) return *error = Failed("unlockpt()"), false;
    const char* name = ptsname(master.Get());
    if (!name) return *error = Failed("ptsname()"), false;
    out->path = name;

    // Raw from the start: the line discipline must neither echo nor translate the camera's bytes.
    // On a pty the master's terminal calls act on the slave's settings.
    termios tio{};
    if (tcgetattr(master.Get(), &tio) != 0) return *error = Failed("tcgetattr()"), false;
    cfmakeraw(&tio);
    cfsetispeed(&tio, B38400);
    cfsetospeed(&tio, B38400);
    if (tcsetattr(master.Get(), TCSANOW, &tio) != 0) return *error = Failed("tcsetattr()"), false;

    if (holdSlave) {
        out->heldSlave.Reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK));
        if (!out->heldSlave.Valid()) return *error = Failed("open() of the pty slave"), false;
    }
    out->fd = std::move(master);
    out->isPty = true;
    return true;
}

unsigned PeerBaud(const SimTransport& transport) {
    if (!transport.isPty) return 0;
    termios tio{};
    if (tcgetattr(transport.fd.Get(), &tio) != 0) return 0;
    return BaudFromSpeed(cfgetospeed(&tio));
}
