// Debug-log lines (TRACE), written in debug builds only: to the debugger on Windows and to a sink the
// host or a test may set; release builds compile the calls to nothing.
#pragma once

#include <functional>

using TraceSink = std::function<void(const char* line)>;

// Any thread. An empty function restores the default (the debugger on Windows, nothing elsewhere).
void SetTraceSink(TraceSink sink);

// printf-style; the text is cut at 512 bytes.
void ZarvikTrace(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
