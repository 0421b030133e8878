// The application object: title and help path from the executable, start-up and the help command.
#include "framework/WinApp.h"

#include <commctrl.h>

#include <vector>

#include "framework/AfxDebug.h"
#include "framework/AfxText.h"
#include "framework/Dialog.h"
#include "framework/Wnd.h"

namespace {
// Runs the application's life cycle around one object, which the CWinApp constructor registers in
// g_pApp. That object must exist before AfxWinMain runs; AfxWinMain then sets up the title and
// help path, calls InitInstance and enters the message loop. The lookups for main window, instance
// handle and title read the same pointer and cope with it being null. The help command relies on
// the path derived at start-up.
CWinApp* g_pApp = nullptr;
// WinHelp's context numbers for dialog templates: this base plus the template id.
constexpr DWORD HELP_CONTEXT_DIALOG_BASE = 0x20000;
constexpr const char* HELP_FILE_EXTENSION = ".HLP";

std::wstring ModulePath(HINSTANCE hInstance) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = ::GetModuleFileNameW(hInstance, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::wstring();
        // A length equal to the buffer size means the path was cut off, so the buffer doubles and
        // the call is repeated.
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

// "C:\dir\Zarvik.EXE" -> "Zarvik"
CString BaseNameOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of(L'.');
    // The test for dot > 0 keeps a name such as ".tool" whole instead of emptying it.
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return CString(AfxTextFromWide(name.c_str()));
}

// The path with its extension replaced by ".HLP".
CString HelpPathOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    size_t dot = path.find_last_of(L'.');
    // A dot counts only after the last slash: "C:\my.dir\tool" gives "C:\my.dir\tool.HLP", not
    // "C:\my.HLP".
    std::wstring stem =
        (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) ? path.substr(0, dot) : path;
    return CString(AfxTextFromWide(stem.c_str())) + HELP_FILE_EXTENSION;
}
}  // namespace

CWinApp::CWinApp(const char* lpszAppName) {
    if (lpszAppName) {
        m_strAppName = lpszAppName;
        m_pszAppName = m_strAppName;
    }
    g_pApp = this;
}

CWinApp::~CWinApp() {
    // If another application object has registered itself since, it stays registered.
    if (g_pApp == this) g_pApp = nullptr;
}

void CWinApp::InitAppNames(HINSTANCE hInstance) {
    m_hInstance = hInstance;
    std::wstring path = ModulePath(hInstance);
    // A name given to the constructor wins, then the title string resource, then the executable's
    // base name.
    if (m_strAppName.IsEmpty()) {
        CString title;
        m_strAppName = title.LoadString(AFX_IDS_APP_TITLE) ? title : BaseNameOf(path);
    }
    // Taken again because the string may just have been assigned, which can move its buffer.
    m_pszAppName = m_strAppName;
    m_strHelpPath = HelpPathOf(path);
    m_pszHelpFilePath = m_strHelpPath;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
    MSG msg;
    BOOL got;
    while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        // GetMessageW reports an error as -1, which the loop condition alone would take for a
        // message.
        if (got == -1) return -1;
        if (!CWnd::WalkPreTranslateTree(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
}

BOOL CWinApp::Enable3dControlsStatic() { return TRUE; }

void CWinApp::OnHelp() {
    HWND hMain = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    std::wstring helpFile = AfxWideFromText(m_pszHelpFilePath);
    if (helpFile.empty() || ::GetFileAttributesW(helpFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        TRACE("No help file %s: F1 ignored.\n", m_pszHelpFilePath ? m_pszHelpFilePath : "");
        ::MessageBeep(MB_OK);
        return;
    }
    DWORD context = HELP_CONTEXT_DIALOG_BASE;
    // With a main dialog of template id 0x66 the context is 0x20066; for another kind of main
    // window, or none, it stays at the base.
    if (const CDialog* pDialog = dynamic_cast<const CDialog*>(m_pMainWnd)) context += pDialog->GetTemplateID();
    ::WinHelpW(hMain, helpFile.c_str(), HELP_CONTEXT, context);
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp* AfxGetApp() { return g_pApp; }

CWnd* AfxGetMainWnd() { return g_pApp ? g_pApp->m_pMainWnd : nullptr; }

HINSTANCE AfxGetInstanceHandle() {
    return (g_pApp && g_pApp->m_hInstance) ? g_pApp->m_hInstance : ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

CString AfxGetAppTitle() {
    if (g_pApp && g_pApp->m_pszAppName) return CString(g_pApp->m_pszAppName);
    static const CString moduleTitle = BaseNameOf(ModulePath(nullptr));
    return moduleTitle;
}

void AfxInitCommonControls() {
    // The static's initialiser runs on the first call only, so start-up and later tooltip creation
    // can both call this.
    static const BOOL initialised = [] {
        INITCOMMONCONTROLSEX icc{};
        icc.dwSize = sizeof(icc);
        icc.dwICC = ICC_WIN95_CLASSES;
        return ::InitCommonControlsEx(&icc);
    }();
    (void)initialised;
}

int AfxWinMain(HINSTANCE hInstance, int) {
    CWinApp* pApp = AfxGetApp();
    AfxInitCommonControls();
    if (!pApp) {
        TRACE("No application object.\n");
        return -1;
    }
    pApp->InitAppNames(hInstance);
    // FALSE skips the message loop and gives exit code 0, so it does not signal an error to the
    // caller.
    if (!pApp->InitInstance()) return 0;
    return pApp->Run();
}
