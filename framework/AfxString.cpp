// CString operations that need more than one line: formatting, resources and searching.
#include "framework/AfxString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/AfxText.h"
#include "framework/WinApp.h"

namespace {
// A code page 936 lead byte: the next byte belongs to the same character.
bool IsLeadByte(char ch) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and fail
    // the range test.
    unsigned char b = static_cast<unsigned char>(ch);
    return b >= 0x81 && b <= 0xFE;
}

// Index of the first character boundary at or after `start`.
size_t CharBoundaryAtOrAfter(const std::string& s, size_t start) {
    // Walks from the beginning because a byte seen alone may be a lead or a trail byte. With a
    // two-byte character at index 0 and start 1, i goes from 0 to 2. A start past the end gives
    // the text's length.
    size_t i = 0;
    while (i < start && i < s.size()) i += (IsLeadByte(s[i]) && i + 1 < s.size()) ? 2 : 1;
    return i;
}

char AsciiLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }
}  // namespace

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
    // Cleared before the arguments are read, so none of them may point into this string's own
    // buffer.
    m_str.clear();
    if (!format) return;
    // The measuring pass uses up its va_list, so it runs on a copy and args is still fresh for the
    // second pass.
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed > 0) {
        // vsnprintf also writes a terminator, which its returned length leaves out: 5 characters
        // need 6 bytes.
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        m_str.assign(buffer.data(), static_cast<size_t>(needed));
    }
}

BOOL CString::LoadString(UINT id) {
    const wchar_t* resource = nullptr;
    // With a zero buffer size LoadStringW returns a read-only pointer to the resource text.
    int length = ::LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&resource), 0);
    if (length <= 0 || !resource) {
        m_str.clear();
        return FALSE;
    }
    // The resource text has no terminator of its own, so the length must go along.
    m_str = AfxTextFromWide(resource, length);
    return TRUE;
}

int CString::Find(const char* sub, int start) const {
    if (!sub || start < 0) return -1;
    size_t subLength = std::strlen(sub);
    // The bound is a sum because size() - subLength would wrap around for a sub longer than the
    // text. An empty sub matches at the first boundary.
    for (size_t i = CharBoundaryAtOrAfter(m_str, static_cast<size_t>(start)); i + subLength <= m_str.size();
         i += (IsLeadByte(m_str[i]) && i + 1 < m_str.size()) ? 2 : 1) {
        if (m_str.compare(i, subLength, sub) == 0) return static_cast<int>(i);
    }
    return -1;
}

int CString::Find(char ch, int start) const {
    char sub[2] = {ch, '\0'};
    return Find(sub, start);
}

CString CString::Left(int count) const {
    if (count <= 0) return CString();
    // Counts bytes, not characters; substr clamps a count beyond the end.
    return CString(m_str.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    if (count <= 0) return CString();
    size_t n = static_cast<size_t>(count);
    if (n >= m_str.size()) return *this;
    return CString(m_str.substr(m_str.size() - n));
}

CString CString::Mid(int first) const {
    // A negative first is taken as 0 and does not shorten count.
    if (first < 0) first = 0;
    if (static_cast<size_t>(first) >= m_str.size()) return CString();
    return CString(m_str.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count <= 0 || static_cast<size_t>(first) >= m_str.size()) return CString();
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

int CString::Compare(const char* other) const { return m_str.compare(other ? other : ""); }

int CString::CompareNoCase(const char* other) const {
    std::string a = m_str;
    std::string b = other ? other : "";
    for (char& c : a) c = AsciiLower(c);
    for (char& c : b) c = AsciiLower(c);
    return a.compare(b);
}
