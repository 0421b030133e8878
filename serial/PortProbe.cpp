// A port opened and closed once, through the channel's OS interface.
#include "serial/PortProbe.h"

#include "serial/SerialOs.h"

bool ProbePortOpens(const std::string& device, CPortFailure* failure) {
    const serialos::LineSettings line{38400, 'N', 8, 1, EV_RXCHAR};
    DCB dcb{};
    CPortFailure f;
    serialos::Port* port = serialos::Open(device.c_str(), line, &dcb, &f);
    if (port == nullptr) {
        *failure = f;
        return false;
    }
    serialos::Close(port);
    return true;
}
