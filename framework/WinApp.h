// CWinApp: the one application object. The framework's entry point takes the application title and
// the help-file path from the executable, initialises the common controls and calls InitInstance.
#pragma once

#include <windows.h>

#include "framework/AfxString.h"
#include "framework/CmdTarget.h"

class CWnd;

// The framework's help command (F1 in a dialog), handled by the application's message map.
#ifndef ID_HELP
#define ID_HELP 0xE146
#endif
// String resource that, when present, names the application instead of the executable.
constexpr UINT AFX_IDS_APP_TITLE = 0xE000;

class CWinApp : public CCmdTarget {
public:
    // Registers this object as the application. `lpszAppName` null: the title comes from string
    // AFX_IDS_APP_TITLE, else from the executable's base name.
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;

    const char* m_pszAppName = nullptr;       // code page 936; valid once the entry point ran
    const char* m_pszHelpFilePath = nullptr;  // the executable's path with ".HLP"
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;

    // FALSE: the process ends at once (the system runs its whole life inside InitInstance).
    virtual BOOL InitInstance();
    // The message loop after an InitInstance that returned TRUE; returns the exit code.
    virtual int Run();

    HICON LoadIcon(UINT nIDResource) const;
    // The framework's three-dimensional control look: always on in current Windows, so nothing to do.
    BOOL Enable3dControlsStatic();
    // ID_HELP: opens the help file for the main window's dialog, when there is one; the system ships
    // none, so this beeps and logs instead of showing the platform's "file not found".
    void OnHelp();

    // Takes the title and help path from the module (called by the entry point).
    void InitAppNames(HINSTANCE hInstance);

    DECLARE_MESSAGE_MAP()

private:
    CString m_strAppName;
    CString m_strHelpPath;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// The application title: the application's name, or (no application object, as in tests) the
// executable's base name.
CString AfxGetAppTitle();
// The common controls the framework uses (tooltips); safe to call more than once.
void AfxInitCommonControls();
// The body of the entry point: initialises and runs the application object.
int AfxWinMain(HINSTANCE hInstance, int nCmdShow);
