// A quick look at a port without a monitor thread: can it be opened now, and if not, why. For
// choosing ports (the command line's find), not for talking to a camera.
#pragma once

#include "platform/PortFailure.h"

#include <string>

// Opens device exclusively at the default line settings and closes it again. False with *failure
// (the step, the system's code and text) when it cannot be opened.
bool ProbePortOpens(const std::string& device, CPortFailure* failure);
