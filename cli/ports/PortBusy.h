// Whether a failed open of a port means that another program holds it (POSIX: its exclusive lock;
// Windows: the port opened without sharing). One backend per platform.
#pragma once

#include "serial/CommTypes.h"

bool IsPortBusyError(DWORD openError);
