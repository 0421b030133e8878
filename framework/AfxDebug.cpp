// Debug-log lines and assertion boxes.
#include "framework/AfxDebug.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "framework/AfxString.h"
#include "framework/AfxText.h"
#include "framework/MessageBox.h"

namespace {
constexpr const char* ASSERT_CAPTION = "Debug Assertion Failed!";
}

void AfxTrace(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed > 0) {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        ::OutputDebugStringW(AfxWideFromText(buffer.data(), needed).c_str());
    }
    va_end(args);
}

void AfxAssertFailed(const char* expression, const char* file, int line) {
    CString text;
    if (expression)
        text.Format("Debug Assertion Failed!\n\nFile: %s\nLine: %d\n\nExpression: %s", file ? file : "?", line,
                    expression);
    else
        text.Format("Debug Assertion Failed!\n\nFile: %s\nLine: %d", file ? file : "?", line);
    AfxTrace("%s\n", static_cast<const char*>(text));
    AfxShowMessageBox(AfxGetMessageBoxOwner(), text, ASSERT_CAPTION, MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
