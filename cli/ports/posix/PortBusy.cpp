// The port layer's open takes an exclusive flock and sets TIOCEXCL: EWOULDBLOCK or EBUSY when
// another program has it.
#include "cli/ports/PortBusy.h"

#include <cerrno>

bool IsPortBusyError(DWORD openError) {
    const int e = int(openError);
    return e == EWOULDBLOCK || e == EAGAIN || e == EBUSY;
}
