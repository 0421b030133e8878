// Debug-log lines and assertion boxes.
#include "framework/AfxDebug.h"

#include <windows.h>

#include <cstdarg>

#include "framework/AfxString.h"
#include "framework/AfxText.h"
#include "framework/MessageBox.h"

namespace {
constexpr const char* ASSERT_CAPTION = "Debug Assertion Failed!";
}

void AfxTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    CString line;
    line.FormatV(format, args);
    va_end(args);
    // An empty result is not sent. The text is converted because the wide debug call is used.
    if (!line.IsEmpty()) ::OutputDebugStringW(AfxWideFromText(line, line.GetLength()).c_str());
}

void AfxAssertFailed(const char* expression, const char* file, int line) {
    CString text;
    if (expression)
        text.Format("Debug Assertion Failed!\n\nFile: %s\nLine: %d\n\nExpression: %s", file ? file : "?", line,
                    expression);
    else
        text.Format("Debug Assertion Failed!\n\nFile: %s\nLine: %d", file ? file : "?", line);
    // Passed as an argument, not as the format, so a percent sign in the expression is not read as
    // a conversion.
    AfxTrace("%s\n", static_cast<const char*>(text));
    // MB_TASKMODAL also disables the thread's top-level windows when there is no owner.
    AfxShowMessageBox(AfxGetMessageBoxOwner(), text, ASSERT_CAPTION, MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
