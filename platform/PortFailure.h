// A failure of a serial port, as a value its owner receives: the step that failed, the system's own
// code and text. And the platform's default failure box.
#pragma once

#include <string>

struct CPortFailure {
    std::string step;        // the failed call, as the failure box names it ("ReadFile()", "read()")
    unsigned long code = 0;  // the system's own code: GetLastError() on Windows, errno on POSIX
    std::string text;        // the system's text for that code, code page 936; may be empty
    // Windows: the system's text as the system gave it (UTF-16), which code page 936 cannot always
    // hold (a German or French Windows); empty elsewhere.
    std::wstring systemText;
    // Set by the port for its owner where systemText is: the failure box's whole text, the port's own
    // words converted from code page 936 and the system's text as it came. An owner that shows a box
    // shows this one.
    std::wstring boxText;

    bool IsSet() const { return !step.empty(); }
};

// The platform's own box: MessageBoxW (text converted from code page 936), no owner, MB_ICONERROR|MB_OK
// on Windows; a line on stderr elsewhere. Returns when it is closed. Any thread.
void ShowDefaultPortErrorBox(const char* text, const char* caption);
// The same box with a text that is wide already (CPortFailure::boxText).
void ShowDefaultPortErrorBoxWide(const std::wstring& text, const char* caption);
