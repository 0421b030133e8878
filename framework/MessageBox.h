// AfxMessageBox: the system's modal boxes, captioned with the application title. Every box of the
// framework goes through one function that a test can replace, so boxes can be read without a human.
#pragma once

#include <windows.h>

#include <functional>

#include "framework/AfxString.h"

struct AfxMessageBoxRequest {
    HWND hOwner;         // the owner the box would have
    CString strText;     // code page 936
    CString strCaption;  // code page 936
    UINT nType;          // MB_ flags as shown (icon already added)
};

// Replaces the box: the hook is called instead of MessageBoxW and returns the button "pressed".
// An empty function restores the real box. Returns the previous hook.
using AfxMessageBoxHook = std::function<int(const AfxMessageBoxRequest&)>;
AfxMessageBoxHook AfxSetMessageBoxHook(AfxMessageBoxHook hook);

// The box with the application title as caption; a type without an icon gets the warning icon
// (MB_ICONEXCLAMATION). Its owner: see AfxGetMessageBoxOwner.
// Returns the button pressed (IDOK, ...), 0 when the box could not be shown.
int AfxMessageBox(const char* lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));

// The one place that shows a box (or calls the hook); text and caption are code page 936.
int AfxShowMessageBox(HWND hOwner, const char* text, const char* caption, UINT nType);
// The owner a box of the application gets: the main window's last active popup (the main window
// itself, or the About box over it), else this thread's active window, else a visible, enabled
// top-level window of this thread, else none.
HWND AfxGetMessageBoxOwner();
