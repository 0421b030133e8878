// Code page 936 <-> UTF-16 at the edge to Win32, through the platform's one codec.
#include "framework/AfxText.h"

#include "platform/TextCodec.h"

std::wstring AfxWideFromText(const char* text, int length) { return Cp936ToWide(text, length); }

std::string AfxTextFromWide(const wchar_t* text, int length) { return WideToCp936(text, length); }
