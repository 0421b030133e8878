// Code page 936 <-> UTF-16 with the Windows code page calls (any system locale), and UTF-8 through
// UTF-16.
#include "platform/TextCodec.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace {

constexpr UINT CODE_PAGE_936 = 936;

// Invalid input: MultiByteToWideChar without MB_ERR_INVALID_CHARS puts U+FFFD (or the code page's
// default) in its place and goes on.
std::wstring ToWide(const char* text, int length, UINT codePage) {
    if (!text) return std::wstring();
    if (length < 0) length = static_cast<int>(std::strlen(text));
    if (length == 0) return std::wstring();
    const int n = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(codePage, 0, text, length, &w[0], n);
    return w;
}

// A character the code page cannot hold becomes '?'.
std::string FromWide(const wchar_t* text, int length, UINT codePage) {
    if (!text) return std::string();
    if (length < 0) length = static_cast<int>(std::wcslen(text));
    if (length == 0) return std::string();
    const char* defaultChar = codePage == CP_UTF8 ? nullptr : "?";
    const int n = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, defaultChar, nullptr);
    if (n <= 0) return std::string();
    std::string s(std::size_t(n), '\0');
    WideCharToMultiByte(codePage, 0, text, length, &s[0], n, defaultChar, nullptr);
    return s;
}

std::string Recode(const std::string& text, UINT from, UINT to) {
    const std::wstring wide = ToWide(text.data(), static_cast<int>(text.size()), from);
    return FromWide(wide.data(), static_cast<int>(wide.size()), to);
}

}  // namespace

std::string Cp936ToUtf8(const std::string& text) { return Recode(text, CODE_PAGE_936, CP_UTF8); }

std::string Utf8ToCp936(const std::string& text) { return Recode(text, CP_UTF8, CODE_PAGE_936); }

std::wstring Cp936ToWide(const char* text, int length) { return ToWide(text, length, CODE_PAGE_936); }

std::string WideToCp936(const wchar_t* text, int length) { return FromWide(text, length, CODE_PAGE_936); }
