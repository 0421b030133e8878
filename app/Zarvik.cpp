// The application object and its start-up: the main dialog, run modally, is the whole program.
#include "app/Zarvik.h"

#include "app/ZarvikDlg.h"

// F1 reaches the framework's help handler. No help file ships (the Help button shows the operator
// help), so the framework's handler only beeps and logs.
BEGIN_MESSAGE_MAP(CZarvikApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

// No name: the title, the caption of every message box, is the executable's base name.
CZarvikApp::CZarvikApp() : CWinApp(nullptr) {}

CZarvikApp theApp;

BOOL CZarvikApp::InitInstance() {
    Enable3dControlsStatic();

    CZarvikDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();         // IDOK, IDCANCEL or -1: the program ends the same way
    m_pMainWnd = nullptr;  // the dialog object is about to go
    // The dialog's destruction on the way out stops the monitor thread and closes the port.
    return FALSE;
}
