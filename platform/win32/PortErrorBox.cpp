// The default failure box on Windows: a modal error box with no owner, its texts converted from code
// page 936 so that they read right on every Windows locale.
#include "platform/PortFailure.h"

#include <windows.h>

#include "platform/TextCodec.h"

void ShowDefaultPortErrorBox(const char* text, const char* caption) {
    MessageBoxW(nullptr, Cp936ToWide(text).c_str(), Cp936ToWide(caption).c_str(), MB_ICONERROR | MB_OK);
}

void ShowDefaultPortErrorBoxWide(const std::wstring& text, const char* caption) {
    MessageBoxW(nullptr, text.c_str(), Cp936ToWide(caption).c_str(), MB_ICONERROR | MB_OK);
}
