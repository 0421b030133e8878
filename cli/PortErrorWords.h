// Port failures in the operator's terms: from the failing step and the system's error code to what
// happened and what to do about it. The system's own text stays beside it, for whoever digs deeper.
#pragma once

#include <string>

enum class PortStep {
    OPEN,  // opening the device and taking it for our exclusive use
    USE,   // configuring it, waiting on it, reading and writing
};

// The words for osError (errno on POSIX, the Win32 code on Windows) at step, or "" when the code
// has none of its own (the system's text then says it best).
std::string PortErrorWords(PortStep step, unsigned long osError);

// The message when the port cannot be opened: "cannot open the port DEVICE: words (system text)".
std::string OpenFailureText(const std::string& device, unsigned long osError, const std::string& systemText);

// The words for the error a failure line of the channel names (by its system text), or "".
std::string PortFailureWords(const std::string& line);

// A failure line of the channel (its step and the system's text in it), led by the words for the
// error its text names; the line unchanged when no known error is named in it.
std::string PortFailureLine(const std::string& line);
