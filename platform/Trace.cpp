// Debug-log lines: formatted here and handed to the sink or the platform's default output, in debug
// builds only.
#include "platform/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

void WriteDefaultTrace(const char* line);  // platform backend

namespace {
std::mutex g_traceLock;
TraceSink g_traceSink;
}  // namespace

void SetTraceSink(TraceSink sink) {
    std::lock_guard<std::mutex> hold(g_traceLock);
    g_traceSink = std::move(sink);
}

void ZarvikTrace(const char* format, ...) {
#ifdef NDEBUG
    (void)format;
#else
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    TraceSink sink;
    {
        std::lock_guard<std::mutex> hold(g_traceLock);
        sink = g_traceSink;
    }
    if (sink)
        sink(line);
    else
        WriteDefaultTrace(line);
#endif
}
