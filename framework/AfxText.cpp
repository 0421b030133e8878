// Code page 936 <-> UTF-16 at the edge to Win32.
#include "framework/AfxText.h"

#include <windows.h>

namespace {
constexpr UINT TEXT_CODE_PAGE = 936;
}

std::wstring AfxWideFromText(const char* text, int length) {
    if (!text) return std::wstring();
    if (length < 0) length = static_cast<int>(strlen(text));
    if (length == 0) return std::wstring();
    int count = ::MultiByteToWideChar(TEXT_CODE_PAGE, 0, text, length, nullptr, 0);
    if (count <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(count), L'\0');
    ::MultiByteToWideChar(TEXT_CODE_PAGE, 0, text, length, &wide[0], count);
    return wide;
}

std::string AfxTextFromWide(const wchar_t* text, int length) {
    if (!text) return std::string();
    if (length < 0) length = static_cast<int>(wcslen(text));
    if (length == 0) return std::string();
    int count = ::WideCharToMultiByte(TEXT_CODE_PAGE, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return std::string();
    std::string bytes(static_cast<size_t>(count), '\0');
    ::WideCharToMultiByte(TEXT_CODE_PAGE, 0, text, length, &bytes[0], count, nullptr, nullptr);
    return bytes;
}
