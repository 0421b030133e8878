// Port failures in the operator's terms: from the failing step and the system's error code to what
// happened and what to do about it. The system's own text stays beside it, for whoever digs deeper.
#pragma once

#include "cli/ports/PortErrorCodes.h"

#include <string>

// The words for osError (errno on POSIX, the Win32 code on Windows) at step, or "" when the code
// has none of its own (the system's text then says it best).
std::string PortErrorWords(PortStep step, unsigned long osError);

// The message when the port cannot be opened: "cannot open the port DEVICE: words (system text)".
// A permission refused names the group that would let the user in, where one would.
std::string OpenFailureText(const std::string& device, unsigned long osError, const std::string& systemText);

// A failure of the port while it is in use, from the channel's record: "port error on DEVICE: words
// [step: system text, code N]"; without words of its own the system's text leads. The detail is the
// part after the device.
std::string PortFailureDetail(const std::string& step, unsigned long osError, const std::string& systemText);
std::string PortFailureText(const std::string& device, const std::string& step, unsigned long osError,
                            const std::string& systemText);

// Where a permission was refused: the group of the device that may read and write it and that the
// user is not in, in words with the command that adds the user ("" where no group would help). The
// decision is PermissionGroupHelps, the facts come from the backend (cli/posix, cli/win32).
std::string PermissionGroupHint(const std::string& device);
bool PermissionGroupHelps(unsigned mode, bool userInGroup);
