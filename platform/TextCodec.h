// The one text codec: the system's texts are code page 936 (GBK) bytes inside; a terminal and JSON
// want UTF-8, the Win32 wide calls UTF-16. One backend per platform (iconv on POSIX, the code page
// calls on Windows); framework's window edge and the command line's output both come here.
#pragma once

#include <string>

// A byte sequence that is not valid in the source encoding becomes U+FFFD (in UTF-8 or wide text) or
// '?' (in code page 936), and the conversion goes on with the next byte: nothing else is lost.
std::string Cp936ToUtf8(const std::string& text);
std::string Utf8ToCp936(const std::string& text);

// The platform's wide text: UTF-16 on Windows (what the W functions take), UTF-32 elsewhere.
// length < 0: up to the terminating NUL; otherwise exactly that many units (NULs included).
// A null text gives an empty result.
std::wstring Cp936ToWide(const char* text, int length = -1);
std::string WideToCp936(const wchar_t* text, int length = -1);
