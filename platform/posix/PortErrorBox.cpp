// The default failure box on POSIX: the caption and text on stderr.
#include "platform/PortFailure.h"

#include <cstdio>

void ShowDefaultPortErrorBox(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s", caption, text);
    std::fflush(stderr);
}
