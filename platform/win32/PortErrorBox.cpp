// The default failure box on Windows: a modal error box with no owner, its texts converted from code
// page 936 so that they read right on every Windows locale.
#include "platform/PortFailure.h"

#include <windows.h>

#include <string>

namespace {
std::wstring FromCodePage936(const char* text) {
    const int length = MultiByteToWideChar(936, 0, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(936, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}
}  // namespace

void ShowDefaultPortErrorBox(const char* text, const char* caption) {
    MessageBoxW(nullptr, FromCodePage936(text).c_str(), FromCodePage936(caption).c_str(), MB_ICONERROR | MB_OK);
}
