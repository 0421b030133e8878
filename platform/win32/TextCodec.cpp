// Code page 936 <-> UTF-8 through UTF-16 with the Windows code page calls (any system locale).
#include "platform/TextCodec.h"

#include <windows.h>

namespace {

constexpr UINT CODE_PAGE_936 = 936;

std::wstring ToWide(const std::string& text, UINT codePage) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), &w[0], n);
    return w;
}

std::string FromWide(const std::wstring& w, UINT codePage) {
    if (w.empty()) return std::string();
    const char* defaultChar = codePage == CP_UTF8 ? nullptr : "?";
    const int n = WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), nullptr, 0, defaultChar, nullptr);
    if (n <= 0) return std::string();
    std::string s(std::size_t(n), '\0');
    WideCharToMultiByte(codePage, 0, w.data(), int(w.size()), &s[0], n, defaultChar, nullptr);
    return s;
}

}  // namespace

// Invalid input: MultiByteToWideChar without MB_ERR_INVALID_CHARS puts U+FFFD (or the code page's
// default) in its place and goes on.
std::string Cp936ToUtf8(const std::string& text) { return FromWide(ToWide(text, CODE_PAGE_936), CP_UTF8); }

std::string Utf8ToCp936(const std::string& text) { return FromWide(ToWide(text, CP_UTF8), CODE_PAGE_936); }
