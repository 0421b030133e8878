// Debug-log lines on Windows go to the debugger, as TRACE does.
#include <windows.h>

void WriteDefaultTrace(const char* line) { OutputDebugStringA(line); }
