// The real serial device transport: the simulator answers on a port of this machine.
#include "camsim/SimTransport.h"

#include "platform/posix/TermiosSpeed.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>

// Opens the named serial port, sets it to raw bytes at the asked speed and hands it over in *out.
// The speed is checked before the port is opened. *out is touched only after the last check, so a
// failure leaves it as it was, with the reason in *error.
bool OpenDeviceTransport(const std::string& device, unsigned baud, SimTransport* out, std::string* error) {
    speed_t speed;
    if (!SpeedFromBaud(baud, &speed)) return *error = "unsupported baud rate " + std::to_string(baud), false;
    CUniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid()) return *error = "cannot open " + device + ": " + std::strerror(errno), false;
    termios tio{};
    if (tcgetattr(fd.Get(), &tio) != 0)
        return *error = "tcgetattr() on " + device + " failed: " + std::strerror(errno), false;
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, so no carrier is needed.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd.Get(), TCSANOW, &tio) != 0)
        return *error = "tcsetattr() on " + device + " failed: " + std::strerror(errno), false;
    tcflush(fd.Get(), TCIOFLUSH);
    out->fd = std::move(fd);
    out->path = device;
    out->isPty = false;
    return true;
}
