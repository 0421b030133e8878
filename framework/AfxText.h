// The one place where the system's code page 936 texts meet Win32's UTF-16: every text that crosses
// to a window, the shell or the registry goes through these two functions, which hand the work to
// the platform's text codec.
#pragma once

#include <string>

// Code page 936 bytes to UTF-16. length < 0: up to the terminating NUL; otherwise exactly that many
// bytes (NULs included). Bytes that do not form a character become the system's default character.
std::wstring AfxWideFromText(const char* text, int length = -1);

// UTF-16 to code page 936 bytes. length < 0: up to the terminating NUL. Characters that code page 936
// cannot hold become '?'.
std::string AfxTextFromWide(const wchar_t* text, int length = -1);
