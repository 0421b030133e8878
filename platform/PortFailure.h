// A failure of a serial port, as a value its owner receives: the step that failed, the system's own
// code and text. And the platform's default failure box.
#pragma once

#include <string>

struct CPortFailure {
    std::string step;        // the failed call, as the failure box names it ("ReadFile()", "read()")
    unsigned long code = 0;  // the system's own code: GetLastError() on Windows, errno on POSIX
    std::string text;        // the system's text for that code, code page 936; may be empty

    bool IsSet() const { return !step.empty(); }
};

// The platform's own box: MessageBoxW (text converted from code page 936), no owner, MB_ICONERROR|MB_OK
// on Windows; a line on stderr elsewhere. Returns when it is closed. Any thread.
void ShowDefaultPortErrorBox(const char* text, const char* caption);
