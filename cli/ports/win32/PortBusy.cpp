// A COM port is opened without sharing: a second open fails with access denied (Windows) or a
// sharing violation (Wine).
#include "cli/ports/PortBusy.h"

#include <windows.h>

bool IsPortBusyError(DWORD openError) {
    return openError == ERROR_ACCESS_DENIED || openError == ERROR_SHARING_VIOLATION;
}
