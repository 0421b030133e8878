// Text conversion at the edges: the system's texts are code page 936 (GBK) bytes inside; a terminal
// and JSON want UTF-8. One backend per platform (iconv on POSIX, the code page calls on Windows).
#pragma once

#include <string>

// A byte sequence that is not valid in the source encoding becomes U+FFFD (in UTF-8) or '?' (in
// code page 936), and the conversion goes on with the next byte: nothing else is lost.
std::string Cp936ToUtf8(const std::string& text);
std::string Utf8ToCp936(const std::string& text);
