// Where the serial channel's failure boxes go: a sink that the host sets (the command line prints
// them, the tests capture them); by default stderr on POSIX and a modal error box on Windows.
#pragma once

#include <functional>

// text and caption are code page 936 strings.
using PortErrorSink = std::function<void(const char* text, const char* caption)>;

// Any thread. An empty function restores the default.
void SetPortErrorSink(PortErrorSink sink);

// Shows one failure box (or hands it to the sink) and returns when it is closed. Any thread.
void ShowPortErrorBox(const char* text, const char* caption);

// The platform's own box: MessageBoxW (text converted from code page 936), no owner, MB_ICONERROR|MB_OK
// on Windows; a line on stderr elsewhere.
void ShowDefaultPortErrorBox(const char* text, const char* caption);
