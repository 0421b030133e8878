// The default failure box on POSIX: the caption and text on stderr.
#include "platform/PortFailure.h"

#include <cstdio>

#include "platform/TextCodec.h"

void ShowDefaultPortErrorBox(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s", caption, text);
    std::fflush(stderr);
}

void ShowDefaultPortErrorBoxWide(const std::wstring& text, const char* caption) {
    ShowDefaultPortErrorBox(WideToCp936(text.c_str(), static_cast<int>(text.size())).c_str(), caption);
}
