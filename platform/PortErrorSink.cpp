// The failure-box sink: one process-wide function, replaced under a lock and called outside it.
#include "platform/PortErrorSink.h"

#include <mutex>

namespace {
std::mutex g_sinkLock;
PortErrorSink g_sink;
}  // namespace

void SetPortErrorSink(PortErrorSink sink) {
    std::lock_guard<std::mutex> hold(g_sinkLock);
    g_sink = std::move(sink);
}

void ShowPortErrorBox(const char* text, const char* caption) {
    PortErrorSink sink;
    {
        std::lock_guard<std::mutex> hold(g_sinkLock);
        sink = g_sink;
    }
    if (sink)
        sink(text, caption);
    else
        ShowDefaultPortErrorBox(text, caption);
}
