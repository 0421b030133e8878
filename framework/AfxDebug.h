// TRACE and ASSERT: debug-log lines and precondition boxes in debug builds; nothing in release builds.
#pragma once

#ifndef NDEBUG
#define ZARVIK_DEBUG_BUILD 1
#endif

// Writes one formatted debug-log line (code page 936 text) with OutputDebugString.
void AfxTrace(const char* format, ...);

// Shows the "assertion failed" box (through the message box hook, so tests can read it) and returns
// when it is closed: the program goes on, as after "Ignore". `expression` may be null: the box then
// names only the file, as the callers that identify themselves by their source file want.
void AfxAssertFailed(const char* expression, const char* file, int line);

#ifdef ZARVIK_DEBUG_BUILD
#define TRACE(...) AfxTrace(__VA_ARGS__)
// Shows the failed expression's text.
#define ASSERT(expr) ((expr) ? (void)0 : AfxAssertFailed(#expr, __FILE__, __LINE__))
// Shows the given source file name instead of the expression.
#define ASSERT_FILE(fileName, expr) ((expr) ? (void)0 : AfxAssertFailed(nullptr, fileName, __LINE__))
#else
// Nothing runs; the arguments stay referenced (never evaluated), so release builds see no unused names.
#define TRACE(...) (false ? AfxTrace(__VA_ARGS__) : (void)0)
#define ASSERT(expr) ((void)(false && (expr)))
#define ASSERT_FILE(fileName, expr) ((void)(false && (expr)))
#endif
